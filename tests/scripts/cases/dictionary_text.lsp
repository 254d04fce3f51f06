; knlangtext as a draftsman uses it: a dictionary added in its dialog and a text chosen by number
; placed as a message reference (the dictionary lies in the language-file folder) and translated
; in place; a text of a dictionary outside that folder chosen by wording and placed below the
; previous text with Enter; a cancel at the height placing nothing; Remove enabled only with two
; dictionaries or more; and c:test leaving the configuration as it was. The dictionary outside
; the language-file folder lies in the run's folder.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(defun writefile (name lines / f) (setq f (open name "w")) (foreach l lines (write-line l f)) (close f) name)
(defun subst-all (s from to / i n out)
  (setq n (strlen from) out "" i 1)
  (while (<= i (strlen s))
    (if (and (> n 0) (= (substr s i n) from))
      (setq out (strcat out to) i (+ i n))
      (setq out (strcat out (substr s i 1)) i (1+ i))))
  out)
(defun relative (x)
  (cond ((eq (type x) 'STR) (subst-all (subst-all x here "./") (substr here 1 (1- (strlen here))) "."))
        ((listp x) (mapcar 'relative x))
        (T x)))
(defun print-log () (foreach d (korv_dialog_log T) (prin1 (relative d)) (terpri)))
(defun text-row (e / l) (setq l (entget e)) (list (cdr (assoc 1 l)) (cdr (assoc 10 l)) (cdr (assoc 40 l)) (cdr (assoc 50 l))))

(setq here (getvar "DWGPREFIX") dir "dictionary_text.tmp/")
(setq header '("/LG DEU ENU" "/CP ansi_1252 ansi_1252"))
(writefile (strcat dir "parts.mld") (append header '("0001 \"Schraube\" \"Screw\"" "0002 \"Mutter\" \"Nut\"")))
(writefile "dictionary_text_own.mld" (append header '("0007 \"Welle\" \"Shaft\"" "0009 \"Mutter\" \"Nut\"")))
; The locations point into the case's own folder, so that dictionaries of other runs are not found.
(show "folders set" (list (mvlcfgset "mvl@Paths" "MldPath" dir) (mvlcfgset "mvl@tools@trans" "userpath" dir)
                          (mvlcfgnew "mvl" "tools@trans" "projectpath" '(("TYPE" "MvlCfgPath") ("SILENT" T)))
                          (mvlcfgset "mvl@tools@trans" "projectpath" dir)))
(korv_dialog_log T)

(princ "\n--- a dictionary of the language-file folder added, its second entry chosen by number\n")
(korv_dialog_answers '("5") '("3098" "2") '("1"))
(korv_dialog_answers '("file" "dictionary_text.tmp/parts.mld") '("accept"))
(korv_answers "10,10" "2.5" "12,12")
(command "knlangtext")
(terpri)
(print-log)
(setq first (entlast))
(show "placed" (text-row first))
(show "its translation record" (relative (cdr (assoc -3 (entget first '("*"))))))

(princ "\n--- a dictionary outside it: a text chosen by its wording, Enter places it below\n")
(korv_dialog_answers (quote ("5")) (quote ("3097" "Nut")) (quote ("1")))
(korv_dialog_answers '("file" "dictionary_text_own.mld") '("accept"))
(korv_answers "")
(command "knlangtext")
(terpri)
(print-log)
(show "placed" (text-row (entlast)))
(show "a new entity" (not (equal (entlast) first)))

(princ "\n--- c:test\n")
(setq kept (mvlcfgget "mvl@system@altlang"))
(show "c:test" (c:test))
(show "unchanged" (equal kept (mvlcfgget "mvl@system@altlang")))
(princ "\n--- both added again: the first warns, Remove takes the second out; cancel at the height\n")
(korv_dialog_answers '("5") '("5") '("6") '("1"))
(korv_dialog_answers '("file" "dictionary_text.tmp/parts.mld") '("accept"))
(korv_dialog_answers '("file" "dictionary_text_own.mld") '("accept"))
(setq before (entlast))
(korv_answers "20,20" "^C")
; The cancel ends the script as it ends any command; the run's next expressions show the rest.
(command "knlangtext")

