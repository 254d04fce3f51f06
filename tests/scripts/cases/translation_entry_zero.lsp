; Dictionaries with an entry numbered 0 are read, and their search ends there; dictionaries that
; cannot be read are named on the command line in a batch run, once each however many texts are
; looked up in them (message 61 for a wrong format, 62 for a text the reader refuses). The
; dictionaries lie in the case's own temporary folder, where the configuration points.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(defun writefile (name lines / f) (setq f (open name "w")) (foreach l lines (write-line l f)) (close f) name)
(defun make-text (value y) (entmake (list '(0 . "TEXT") (list 10 0.0 y 0.0) '(40 . 2.5) (cons 1 value))) (entlast))
(setq dir "translation_entry_zero.tmp/"
      header '("/LG DEU ENU" "/CP ansi_1252 ansi_1252"))
(writefile (strcat dir "mvltras.mld") (append header '("0001 \"Mutter\" \"Nut (system)\"" "0002 \"Welle\" \"Shaft (system)\"")))
(writefile (strcat dir "mvltrau.mld")
  (append header '("0001 \"Schraube\" \"Bolt\"" "0000 \"Ende\" \"End\"" "0002 \"Mutter\" \"Nut (after the end)\"")))
(writefile (strcat dir "quotes.mld") (append header '("0001 'Welle' 'Shaft'")))
(writefile (strcat dir "noheader.mld") '("0001 \"Welle\" \"Shaft\""))
(show "folders set" (list (mvlcfgset "mvl@Paths" "MldPath" dir) (mvlcfgset "mvl@tools@trans" "userpath" dir)
                          (mvlcfgnew "mvl" "tools@trans" "projectpath" '(("TYPE" "MvlCfgPath") ("SILENT" T)))
                          (mvlcfgset "mvl@tools@trans" "projectpath" dir)))
(setq texts (list (make-text "Schraube" 0.0) (make-text "Mutter" 5.0) (make-text "Welle" 10.0) (make-text "Ende" 15.0)))
(knvtra (list '("WARN" nil) '("SRCLANG" "DEU") '("DSTLANG" "ENU")
              (list "FILES" (strcat dir "quotes.mld") (strcat dir "noheader.mld"))))
(terpri)
(show "texts" (mapcar '(lambda (e) (cdr (assoc 1 (entget e)))) texts))
(show "message boxes" (korv_msgbox_log))
