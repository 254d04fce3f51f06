; Curves given in the coordinates of their normal (group 210): lying upside down (normal
; (0 0 -1)), raised along that normal, or standing in a plane of their own. Each row is on a
; layer of its own: the intersections of two curves (mvlinten, mvlintel) marked by points there,
; the box of a lightweight polyline by name and as a list (mvlentbox) drawn as a line from its
; lower left to its upper right corner. upside_down_curves_check.py measures the saved drawing.
(defun rounded (x) (if (numberp x) (/ (fix (+ (* x 1e6) (if (< x 0) -0.5 0.5))) 1e6) (if (listp x) (mapcar 'rounded x) x)))
(defun on (layer l) (entmake (append (list (car l) (cons 8 layer)) (cdr l))) (entlast))
(defun marked (layer pts)
  (foreach p pts (entmake (list '(0 . "POINT") (cons 8 layer) (cons 10 p))))
  (rounded pts))
(defun meet (layer what a b)
  (princ (strcat "\n" layer " " what ": ")) (princ (marked layer (mvlinten (on layer a) (on layer b)))))
(defun meetline (layer what p1 p2 mode e)
  (on layer (if (= mode 6) (list '(0 . "XLINE") (cons 10 p1) (cons 11 (mapcar '- p2 p1)))
                (list '(0 . "LINE") (cons 10 p1) (cons 11 p2))))
  (princ (strcat "\n" layer " " what ": ")) (princ (marked layer (mvlintel p1 p2 (on layer e) mode))))
(defun boxed (layer what l / e b)
  (setq e (on layer l) b (mvlentbox (list (list "ELE" (cdr (entget e))) (list "TRANS" 0))))
  (entmake (list '(0 . "LINE") (cons 8 layer) (cons 10 (car (cadr b))) (cons 11 (cadr (cadr b)))))
  (princ (strcat "\n" layer " " what ": ")) (princ (rounded (mvlentbox (list (list "ELE" e) (list "TRANS" 0)))))
  (princ " list: ") (princ (rounded b)))
(setq down '(210 0.0 0.0 -1.0))

(princ "\n; intersections: one curve or both upside down, raised, standing")
(meet "I1" "two circles upside down, at (0 0) and (1 0) in the world"
  (list '(0 . "CIRCLE") '(10 0.0 0.0 0.0) '(40 . 1.0) down) (list '(0 . "CIRCLE") '(10 -1.0 0.0 0.0) '(40 . 1.0) down))
; Its own 0..90 degrees: the world's second quadrant about (5 0).
(meet "I2" "arc upside down and a line"
  (list '(0 . "ARC") '(10 -5.0 0.0 0.0) '(40 . 2.0) '(50 . 0.0) '(51 . 1.5707963267948966) down)
  '((0 . "LINE") (10 0.0 1.0 0.0) (11 10.0 1.0 0.0)))
(meet "I3" "circle upside down and an ellipse"
  (list '(0 . "CIRCLE") '(10 -11.5 0.0 0.0) '(40 . 1.0) down)
  '((0 . "ELLIPSE") (10 10.0 0.0 0.0) (11 2.0 0.0 0.0) (40 . 0.5) (41 . 0.0) (42 . 6.283185307179586)))
; Its parameters 0..90 degrees run below the major axis.
(meet "I4" "elliptical arc upside down and a line"
  (list '(0 . "ELLIPSE") '(10 20.0 0.0 0.0) '(11 2.0 0.0 0.0) '(40 . 0.5) '(41 . 0.0) '(42 . 1.5707963267948966) down)
  '((0 . "LINE") (10 21.0 -5.0 0.0) (11 21.0 5.0 0.0)))
(meet "I5" "two arcs upside down, upper halves"
  (list '(0 . "ARC") '(10 -30.0 0.0 0.0) '(40 . 1.0) '(50 . 0.0) '(51 . 3.141592653589793) down)
  (list '(0 . "ARC") '(10 -31.0 0.0 0.0) '(40 . 1.0) '(50 . 0.0) '(51 . 3.141592653589793) down))
; A line's points are the world's whatever its normal.
(meet "I6" "line of normal (0 0 -1) and a circle"
  (list '(0 . "LINE") '(10 40.0 -5.0 0.0) '(11 40.0 5.0 0.0) down) '((0 . "CIRCLE") (10 40.0 0.0 0.0) (40 . 2.0)))
; Its own height 3 is the world's -3.
(meet "I7" "circle upside down at its height 3 and a line at world height -3"
  (list '(0 . "CIRCLE") '(10 -50.0 0.0 3.0) '(40 . 1.0) down) '((0 . "LINE") (10 45.0 0.0 -3.0) (11 55.0 0.0 -3.0)))
; Normal (1 0 0): its own (0 0 60) is the world's (60 0 0), its plane x = 60.
(meet "I8" "circle standing in the plane x = 60 and a line in that plane"
  '((0 . "CIRCLE") (10 0.0 0.0 60.0) (40 . 2.0) (210 1.0 0.0 0.0)) '((0 . "LINE") (10 60.0 -5.0 0.0) (11 60.0 5.0 0.0)))
(meetline "I9" "segment into a circle upside down" '(65.0 0.0 0.0) '(70.0 0.0 0.0) 0
  (list '(0 . "CIRCLE") '(10 -70.0 0.0 0.0) '(40 . 1.0) down))
(meetline "I10" "construction line through an arc upside down" '(80.0 0.5 0.0) '(81.0 0.5 0.0) 6
  (list '(0 . "ARC") '(10 -80.0 0.0 0.0) '(40 . 1.0) '(50 . 0.0) '(51 . 1.5707963267948966) down))

(princ "\n; boxes of lightweight polylines by name and as lists")
(boxed "B1" "closed square upside down"
  (list '(0 . "LWPOLYLINE") '(90 . 4) '(70 . 1) '(10 -12.0 0.0) '(10 -10.0 0.0) '(10 -10.0 2.0) '(10 -12.0 2.0) down))
; Its own half circle from (-20 0) to (-24 0) bulges to +y: the world's (20 0)..(24 2).
(boxed "B2" "half circle upside down, raised"
  (list '(0 . "LWPOLYLINE") '(90 . 2) '(70 . 0) '(38 . 5.0) '(10 -20.0 0.0) '(42 . 1.0) '(10 -24.0 0.0) down))
; Normal (0 -1 0): its own (x y) at height 7 is the world's (x -7 y).
(boxed "B3" "standing in the plane y = -7"
  '((0 . "LWPOLYLINE") (90 . 2) (70 . 0) (38 . 7.0) (10 30.0 0.0) (10 34.0 3.0) (210 0.0 -1.0 0.0)))
; A 2D polyline's vertices lie in its normal's system at its header's elevation (their own
; heights unused); it is boxed by name, the list of its header alone naming no vertices.
(defun boxed2d (layer what header vertices / h b)
  (entmake (append (list '(0 . "POLYLINE") (cons 8 layer) '(66 . 1)) header))
  (foreach v vertices (entmake (append (list '(0 . "VERTEX") (cons 8 layer)) v)))
  (entmake (list '(0 . "SEQEND") (cons 8 layer)))
  (setq h (entlast))
  (setq b (mvlentbox (list (list "ELE" h) (list "TRANS" 0))))
  (entmake (list '(0 . "LINE") (cons 8 layer) (cons 10 (car (cadr b))) (cons 11 (cadr (cadr b)))))
  (princ (strcat "\n" layer " " what ": ")) (princ (rounded b)))
; Its own half circle from (-40 0) to (-44 0) bulges to +y: the world's (40 0)..(44 2), at height -5.
(boxed2d "B4" "2D polyline upside down, raised"
  (list '(70 . 0) '(10 0.0 0.0 5.0) down) '(((10 -40.0 0.0 0.0) (42 . 1.0)) ((10 -44.0 0.0 0.0))))
; A 3D polyline's vertices are the world's.
(boxed2d "B5" "3D polyline" '((70 . 8) (10 0.0 0.0 0.0)) '(((10 50.0 1.0 2.0) (70 . 32)) ((10 53.0 -1.0 4.0) (70 . 32))))
(princ "\n")
