; knlangconv driven through its dialogs as a draftsman would: the languages, the dictionary list
; with its menu, a dictionary added, a new pair between equal languages refused and then written,
; the options on a working copy with a folder chosen, an object selection, and the run stopping
; at a text without translation; then knvtra with CONTROL and WARN answered in the unknown-text
; dialog: accept and stop asking, skip, a new pair, and cancel.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(defun writefile (name lines / f) (setq f (open name "w")) (foreach l lines (write-line l f)) (close f) name)
(defun readfile (name / f l out)
  (if (setq f (open name "r"))
    (progn (while (setq l (read-line f)) (setq out (cons l out))) (close f) (reverse out))))
(defun text-of (e) (cdr (assoc 1 (entget e))))
(defun make-text (value) (entmake (list '(0 . "TEXT") '(10 0.0 0.0 0.0) '(40 . 2.5) (cons 1 value))) (entlast))
; Paths print relative to the run's folder, so that the output does not depend on the build.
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

(setq here (getvar "DWGPREFIX") dir "translation_dialogs.tmp/")
(setq header '("/LG DEU ENU FRA" "/CP ansi_1252 ansi_1252 ansi_1252"))
(writefile (strcat dir "mvltras.mld")
  (append header '("0001 \"Schraube\" \"Screw\" \"Vis\"" "0002 \"Mutter\" \"Nut\" \"Ecrou\"")))
(show "folders set" (list (mvlcfgset "mvl@Paths" "MldPath" dir) (mvlcfgset "mvl@tools@trans" "userpath" dir)
                          (mvlcfgnew "mvl" "tools@trans" "projectpath" '(("TYPE" "MvlCfgPath") ("SILENT" T)))
                          (mvlcfgset "mvl@tools@trans" "projectpath" dir)))

(setq bolt (make-text "Schraube") washer (make-text "Scheibe") pin (make-text "Stift"))
(korv_dialog_log T)

(princ "\n--- knlangconv cancelled: nothing is translated; the drawing's own dictionary is shown, not made\n")
(setq nut (make-text "Mutter"))
(korv_dialog_answers '("2"))
(command "knlangconv")
(terpri)
(show "text" (text-of nut))
(setq shown (cddr (car (korv_dialog_log T))))
(show "list and target shown" (relative (list (assoc "3096" shown) (assoc "3104" shown))))
(show "made" (findfile (strcat here "Drawing1.mld")))

(princ "\n--- knlangconv: languages, the list and its menu, add, new pair, options, a selection\n")
(korv_dialog_answers
  '("3089" "DEU") '("3090" "DEU") '("3098")                ; equal languages: the box refuses
  '("3090" "ENU")
  '("rclick" "3096") '("menu" "32819")                      ; the first node is never removed
  '("3097")                                                 ; add: the file dialog follows
  '("3096" "0") '("3097")                                   ; the same file again: a warning
  '("3097")                                                 ; another one after the selection
  '("3098")                                                 ; a new pair: its dialog follows
  '("3100")                                                 ; the options follow
  '("3093" "0") '("3094" "1")
  '("3099"))                                                ; select objects: reopens
(korv_dialog_answers '("file" "translation_dialogs.tmp/project.mld") '("accept"))
(korv_dialog_answers '("file" "translation_dialogs.tmp/project.mld") '("accept"))
(korv_dialog_answers '("file" "translation_dialogs.tmp/extra.mld") '("accept"))
(korv_dialog_answers '("3102" "Scheibe") '("3103" "Washer") '("1"))
(korv_dialog_answers '("3091" "0") '("3093" "  proj  ") '("3") '("1"))
(korv_dialog_answers '("folder" "translation_dialogs.tmp//") '("accept"))
; After the selection: the switches as the context has them, the list as the handlers left it.
(korv_dialog_answers
  '("3096" "1") '("rclick" "3096") '("menu" "32817")        ; one place up
  '("rclick" "3096") '("menu" "32817")                      ; nothing above the first item
  (list "3096" (strcat here "translation_dialogs.tmp/ext")) ; selected by the start of its text
  '("3096" "2") '("rclick" "3096") '("menu" "32818")        ; the system dictionary stays first
  '("1"))
; The run: the unknown text stops in its dialog.
(korv_dialog_answers '("3103" "Pin") '("1"))
(korv_answers bolt washer pin "")
(command "knlangconv")
(terpri)
(print-log)
(show "message boxes" (korv_msgbox_log))
(show "texts" (mapcar 'text-of (list bolt washer pin)))
(show "dictionaries" (list (readfile (strcat dir "extra.mld")) (readfile (strcat dir "project.mld"))))
(show "options kept" (list (mvlcfgget "mvl@tools@trans@ignorecase") (relative (mvlcfgget "mvl@tools@trans@projectpath"))
                           (mvlcfgget "mvl@tools@trans@projectname")))

(princ "\n--- knvtra with CONTROL and WARN: accept and stop asking, skip, a new pair, cancel\n")
(foreach e (list bolt washer pin nut) (entdel e))
(setq items (list (make-text "Schraube") (make-text "Ring") (make-text "Bolzen") (make-text "Feder")
                  (make-text "Mutter")))
(korv_dialog_answers '("3101"))                           ; "Screw" confirmed: stop confirming
(korv_dialog_answers '("7"))                              ; "Ring": skipped
(korv_dialog_answers '("6") '("1"))                       ; "Bolzen": a new pair, then accepted
(korv_dialog_answers '("3103" "Bolt") '("1"))
(korv_dialog_answers '("2"))                              ; "Feder": the run is cancelled
(knvtra '(("SRCLANG" "DEU") ("DSTLANG" "FRA") ("CONTROL" T) ("WARN" T) ("FILES" "translation_dialogs.tmp/project.mld")))
(terpri)
(print-log)
(show "texts" (mapcar 'text-of items))
(show "project dictionary" (readfile (strcat dir "project.mld")))
(princ)
