; A multi-line text takes no translation longer than 250 characters: the MTEXT whose translation
; is that long keeps its text and counts as not translated; the texts beside it, a short MTEXT
; and a TEXT with the same long translation, are translated.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(defun writefile (name lines / f) (setq f (open name "w")) (foreach l lines (write-line l f)) (close f) name)
(setq long "")
(repeat 26 (setq long (strcat long "Long shaft")))
(writefile "long_words.mld"
  (list "/LG DEU ENU" "/CP ansi_1252 ansi_1252"
        (strcat "0001 \"Welle\" \"" long "\"")
        "0002 \"Schraube\" \"Bolt\""))
; The dictionaries of the run's own folder only.
(mvlcfgset "mvl@Paths" "MldPath" "./")
(mvlcfgset "mvl@tools@trans" "userpath" "./")
(entmake '((0 . "MTEXT") (10 0.0 0.0 0.0) (40 . 2.5) (1 . "Welle")))
(setq shaft (entlast))
(entmake '((0 . "MTEXT") (10 0.0 5.0 0.0) (40 . 2.5) (1 . "Schraube")))
(setq bolt (entlast))
(entmake '((0 . "TEXT") (10 0.0 10.0 0.0) (40 . 2.5) (1 . "Welle")))
(setq plain (entlast))
(knvtra '(("WARN" nil) ("SRCLANG" "DEU") ("DSTLANG" "ENU") ("FILES" "long_words.mld")))
(terpri)
(show "MTEXT kept" (cdr (assoc 1 (entget shaft))))
(show "MTEXT translated" (cdr (assoc 1 (entget bolt))))
(show "TEXT translated" (= (cdr (assoc 1 (entget plain))) long))
(princ)
