; Values and points asked for by the type of "ST" (mvlinloc, mvlin) with queued answers: the
; defaults of empty answers, keywords and free text, the cancel text, the rubber band from the
; default point, the point options of a listed "ST", snap settings, snap drag and temporary
; system variables; the empty-line test and an expression queued after the current command.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(defun ask (answers options) (apply 'korv_answers answers) (mvlinloc options))

(show "real, empty" (ask '("") '(("D" nil) ("PR" "\nValue: ") ("ST" 2.5))))
(show "real, typed" (ask '("4.25") '(("D" 1) ("PR" "\nValue: ") ("ST" 2.5))))
(show "integer from a real default, empty" (ask '("") '(("D" 3.7) ("PR" "\nCount: ") ("ST" 1))))
(show "integer, typed" (ask '("12") '(("D" -3.7) ("PR" "\nCount: ") ("ST" 1))))
(show "string, empty" (ask '("") '(("D" "xyz") ("PR" "\nName: ") ("ST" "abc"))))
(show "string with blanks" (ask '("two words") '(("D" nil) ("PR" "\nName: ") ("ST" "abc"))))
(show "string, no blanks" (ask '("two") '(("D" nil) ("PR" "\nName: ") ("ST" "abc") ("NO_BLANKS" T))))
(show "keyword" (ask '("R") '(("D" nil) ("PR" "\nValue: ") ("ST" 2.5) ("INITSTR" "Left _Left Right _Right"))))
(show "keyword default" (ask '("") '(("D" nil) ("PR" "\nValue: ") ("ST" 1) ("INITSTR" "Left _Left/Right _Right") ("KEYDEF" "Right _Right"))))
(show "free text" (ask '("anytext") '(("D" nil) ("PR" "\nValue: ") ("ST" 2.5) ("INITBIT" 128))))
(show "cancel text" (ask '("^C") '(("D" nil) ("PR" "\nValue: ") ("ST" 2.5) ("CANCELSTR" "ESC"))))
(show "point, empty" (ask '("") '(("D" (1.0 2.0 0.0)) ("PR" "\nPoint: ") ("ST" (0.0 0.0 0.0)))))
(show "point, typed" (ask '("3,4") '(("D" nil) ("PR" "\nPoint: ") ("ST" (0.0 0.0 0.0)))))
(show "point keyword" (ask '("Left") '(("D" nil) ("PR" "\nPoint: ") ("ST" (0.0 0.0 0.0)) ("INITSTR" "Left _Left/Right _Right"))))
(show "rubber band from the default point"
      (progn (korv_answers '("MOVE" 5 5) "7,7")
             (list (mvlinloc '(("D" (1.0 2.0 0.0)) ("PR" "\nTo point: ") ("ST" (0 0 0 nil nil "corner"))))
                   (korv_grlog T))))
(show "perpendicular preview"
      (progn (korv_answers '("MOVE" 5 5) "5,5")
             (list (mvlinloc '(("D" nil) ("PR" "\nPoint: ")
                               ("ST" (0 0 0 nil nil "mvl_lot_hline" nil ((0.0 0.0 0.0) (10.0 0.0 0.0) nil)))))
                   (length (korv_grlog T)))))
(setvar "ORTHOMODE" 0)
(setvar "SNAPMODE" 0)
(show "snap settings and variables for the input"
      (ask '("1,1") '(("D" nil) ("PR" "\nPoint: ") ("ST" (0.0 0.0 0.0)) ("OSWIZEX_PAR" (("SNAPMODE" T) ("POLARANG" 0.5)))
                      ("SYSVARLIST" ("ORTHOMODE" 1)))))
(show "variables afterwards" (list (getvar "ORTHOMODE") (getvar "SNAPMODE")))
(show "snap drag" (ask '("2,2") '(("D" nil) ("PR" "\nPoint: ") ("ST" (0.0 0.0 0.0))
                                  ("DRAGGSNAP" ("mvl_line_snap" (0.0 0.0 0.0) (10.0 0.0 0.0) 0)))))
(show "mvlin real" (progn (korv_answers "") (mvlin 1.5 "\nLength: " 2.0)))
(show "mvlin keyword" (progn (korv_answers "Yes") (mvlin 1 "\nCount: " 1 "Yes _Yes No _No" 1)))
(show "mvlin point" (progn (korv_answers "") (mvlin '(1.0 1.0 0.0) "\nPoint: " '(0.0 0.0 0.0))))
(show "empty lines" (list (mvlchk_empty_line "\t\t ") (mvlchk_empty_line nil) (mvlchk_empty_line "") (mvlchk_empty_line " x")))
(show "queued" (knvqueueexpr "(princ \"\\nthe queued expression ran\")"))
(princ "\nend of the script")
