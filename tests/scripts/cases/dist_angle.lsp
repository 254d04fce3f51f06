; Distances and angles typed or given by two points (mvlgetdistangle): the three kinds, a given
; or asked base point, typed values with units and the turns they describe, refusals that print
; their message and ask again, empty input, keywords and free text, the stored points and
; COORDS as it was afterwards.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(defun da (answers options) (apply 'korv_answers answers) (mvlgetdistangle options))
(defun deg (r) (if (numberp r) (/ (* r 180.0) pi) r))

(setvar "COORDS" 1)
(show "distance by two points" (da '("0,0" "3,4") '(("STR" "\nDistance: "))))
(show "stored points" (mvlgetdistangle_pts))
(show "distance typed" (da '("12.5") '(("STR" "\nDistance: "))))
(show "stored points after a typed value" (mvlgetdistangle_pts))
(show "distance from a given base point" (da '("0,2") '(("STR" "\nDistance: ") ("PT1" (0.0 0.0 0.0)))))
(show "angle by two points" (deg (da '("0,0" "0,5") '(("STR" "\nAngle: ") ("ANGLEORIENT" 1)))))
(show "stored points" (mvlgetdistangle_pts))
(setvar "ANGBASE" (/ pi 2))
(show "angle from ANGBASE 90" (deg (da '("1,1" "1,0") '(("STR" "\nAngle: ") ("ANGLEORIENT" 1)))))
(show "orientation ignores ANGBASE" (deg (da '("1,1" "1,0") '(("STR" "\nAngle: ") ("ANGLEORIENT" 2)))))
(show "typed angle from ANGBASE 90" (deg (da '("30") '(("STR" "\nAngle: ") ("ANGLEORIENT" 1)))))
(setvar "ANGBASE" 0.0)
(show "typed 450, within 2 pi" (deg (da '("450") '(("STR" "\nAngle: ") ("ANGLEORIENT" 1)))))
(show "typed 450, not within 2 pi" (deg (da '("450") '(("STR" "\nAngle: ") ("ANGLEORIENT" 1) ("ANGLE_WITHIN_2PI" nil)))))
(show "typed -30, not within 2 pi" (deg (da '("-30") '(("STR" "\nAngle: ") ("ANGLEORIENT" 2) ("ANGLE_WITHIN_2PI" nil)))))
(show "typed 500g, not within 2 pi" (deg (da '("500g") '(("STR" "\nAngle: ") ("ANGLEORIENT" 1) ("ANGLE_WITHIN_2PI" nil)))))
(show "typed 7r, not within 2 pi" (deg (da '("7r") '(("STR" "\nAngle: ") ("ANGLEORIENT" 1) ("ANGLE_WITHIN_2PI" nil)))))
(show "no zero: the same point again is refused"
      (da '("1,1" "1,1" "1,3") '(("STR" "\nDistance: ") ("INITBIT" 2))))
(show "no zero, typed" (da '("0" "2") '(("STR" "\nDistance: ") ("INITBIT" 2))))
(show "no negative, typed" (da '("-2" "2") '(("STR" "\nDistance: ") ("INITBIT" 4))))
(show "text after a base point asks a new base point"
      (da '("0,0" "abc" "5,5" "5,6") '(("STR" "\nDistance: "))))
(show "text refused, then a value" (da '("abc" "3") '(("STR" "\nAngle: ") ("ANGLEORIENT" 1))))
(show "text refused with keywords" (da '("abc" "3") '(("STR" "\nAngle: ") ("ANGLEORIENT" 1) ("INITSTR" "Left _Left"))))
(show "no prompt: the hint follows" (da '("abc" "3") '(("STR" ""))))
(show "free text" (da '("abc") '(("STR" "\nDistance: ") ("INITBIT" 128))))
(show "keyword" (da '("Left") '(("STR" "\nDistance: ") ("INITSTR" "Left _Left/Right _Right"))))
(show "empty" (da '("") '(("STR" "\nDistance: "))))
(show "empty refused" (da '("" "4") '(("STR" "\nDistance: ") ("INITBIT" 1))))
(show "second point empty" (da '("0,0" "") '(("STR" "\nDistance: "))))
(show "preview of the second stage"
      (progn (korv_answers "0,0" '("MOVE" 2 0) "2,0")
             (list (mvlgetdistangle '(("STR" "\nDistance: ") ("FCN2" "corner"))) (korv_grlog T))))
(show "COORDS afterwards" (getvar "COORDS"))
