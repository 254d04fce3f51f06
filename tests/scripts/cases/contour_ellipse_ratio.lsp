; Ellipses given with the minor axis as the major one (ratio above 1) are taken in as the same
; curve with the longer axis as major: from a drawing of another program (OpenSCAD's test drawing
; ellipse-rot.dxf, whose lower-left ellipse has the ratio 2), from entmake and from entmod. The
; contours found inside each of the drawing's four ellipses are written as elliptical arcs with
; their whole geometry, and the area they enclose is the ellipse's: pi a b computed from the file's
; own values (by ezdxf: 5026.548246, 2513.274123, 5026.548246, 8796.459430).
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(defun r6 (x) (rtos x 2 6))
(defun groups (e / l) (setq l (entget e)) (mapcar '(lambda (c) (cdr (assoc c l))) '(10 11 40 41 42)))
(defun len (v) (sqrt (+ (* (car v) (car v)) (* (cadr v) (cadr v)) (* (caddr v) (caddr v)))))
; The area a loop of elliptical arcs encloses, each arc about its centre: a b sweep / 2.
(defun arcs-area (s / i l a sweep total)
  (setq i 0 total 0.0)
  (repeat (sslength s)
    (setq l (entget (ssname s i)) a (len (cdr (assoc 11 l)))
          sweep (- (cdr (assoc 42 l)) (cdr (assoc 41 l))))
    (if (<= sweep 0.0) (setq sweep (+ sweep (* 2 pi))))
    (setq total (+ total (* 0.5 a a (cdr (assoc 40 l)) sweep)) i (1+ i)))
  total)
(defun complete (s / i ok)
  (setq i 0 ok T)
  (repeat (sslength s)
    (foreach c '(10 11 40) (if (not (assoc c (entget (ssname s i)))) (setq ok nil)))
    (setq i (1+ i)))
  ok)

(princ "\n; the drawing's lower-left ellipse as read")
(setq all (ssget "_X" '((0 . "ELLIPSE"))))
(setq i 0)
(repeat (sslength all)
  (setq c (cdr (assoc 10 (entget (ssname all i)))))
  (if (and (< (car c) 0) (< (cadr c) 0)) (setq low (ssname all i)))
  (setq i (1+ i)))
(show "groups" (mapcar '(lambda (v) (if (listp v) (mapcar 'r6 v) (r6 v))) (groups low)))

(princ "\n; contours inside each ellipse: complete arcs, the ellipse's area")
(foreach c '(((50.0 50.0 0.0) 5026.548246) ((-50.0 50.0 0.0) 2513.274123)
             ((-50.0 -50.0 0.0) 5026.548246) ((50.0 -50.0 0.0) 8796.459430))
  (setq r (mvlkontur all (car c) 0 0.0) s (cadr (assoc "SSNAME" r)))
  (show (strcat "at " (r6 (car (car c))) "," (r6 (cadr (car c))))
        (list (and s (complete s)) (and s (< (abs (- (arcs-area s) (cadr c))) 1e-6)))))

(princ "\n; entmake and entmod of a ratio above 1: the same curve, the same ends")
; The point of parameter t from the entity's groups (normal z): centre + major cos t + minor sin t.
(defun pt-at (e tt / l c maj r)
  (setq l (entget e) c (cdr (assoc 10 l)) maj (cdr (assoc 11 l)) r (cdr (assoc 40 l)))
  (mapcar 'r6 (list (+ (car c) (* (car maj) (cos tt)) (* r -1 (cadr maj) (sin tt)))
                    (+ (cadr c) (* (cadr maj) (cos tt)) (* r (car maj) (sin tt))))))
(defun ends (e / l) (setq l (entget e)) (list (pt-at e (cdr (assoc 41 l))) (pt-at e (cdr (assoc 42 l)))))
; Given: centre (1 2), major (3 0), ratio 2, from 0 to 1: the ends (4 2) and (1 + 3 cos 1, 2 + 6 sin 1).
(entmake '((0 . "ELLIPSE") (10 1.0 2.0 0.0) (11 3.0 0.0 0.0) (40 . 2.0) (41 . 0.0) (42 . 1.0)))
(setq e (entlast))
(show "entmake" (mapcar '(lambda (v) (if (listp v) (mapcar 'r6 v) (r6 v))) (groups e)))
(show "its ends" (ends e))
(show "expected" (list (list (r6 4.0) (r6 2.0)) (list (r6 (+ 1 (* 3 (cos 1.0)))) (r6 (+ 2 (* 6 (sin 1.0)))))))
; entmod with the ratio 4 over the major axis (0 6): the major axis becomes (-24 0).
(entmod (subst '(40 . 4.0) (assoc 40 (entget e)) (entget e)))
(show "entmod" (mapcar '(lambda (v) (if (listp v) (mapcar 'r6 v) (r6 v))) (groups e)))
(princ "\n; refused: a ratio of 0 or below")
(show "ratio 0" (entmake '((0 . "ELLIPSE") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0) (40 . 0.0))))
(show "ratio -2" (entmake '((0 . "ELLIPSE") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0) (40 . -2.0))))
(princ "\n")
