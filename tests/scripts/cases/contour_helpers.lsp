; Helpers of the contour cases: curves made by entmake, sets of them, and what a contour search
; wrote, compared as sorted vertices (a loop's vertices are a cyclic sequence).
(setvar "OSMODE" 0)
(defun show (label value) (print (list label value)))
(defun mk (l) (entmake l) (entlast))
(defun ln (a b) (mk (list '(0 . "LINE") (cons 10 a) (cons 11 b))))
(defun sq (x0 y0 x1 y1)
  (list (ln (list x0 y0 0.0) (list x1 y0 0.0)) (ln (list x1 y0 0.0) (list x1 y1 0.0))
        (ln (list x1 y1 0.0) (list x0 y1 0.0)) (ln (list x0 y1 0.0) (list x0 y0 0.0))))
(defun circ (x y r) (mk (list '(0 . "CIRCLE") (list 10 x y 0.0) (cons 40 r))))
(defun set-of (l / s) (setq s (ssadd)) (foreach e l (ssadd e s)) s)
(defun r3 (v) (/ (fix (+ (* v 1000.0) (if (minusp v) -0.5 0.5))) 1000.0))
(defun before (a b)
  (cond ((< (car a) (car b)) T) ((> (car a) (car b)) nil) ((< (cadr a) (cadr b)) T) (T nil)))
(defun insert (x l) (cond ((null l) (list x)) ((before x (car l)) (cons x l)) (T (cons (car l) (insert x (cdr l))))))
(defun isort (l / out) (foreach x l (setq out (insert x out))) out)
; (x y |bulge|) of a written polyline, sorted, and whether it is closed
(defun verts (e / l out pt)
  (setq l (entget e))
  (foreach g l
    (cond ((= (car g) 10) (setq pt (list (r3 (cadr g)) (r3 (caddr g)))))
          ((= (car g) 42) (setq out (cons (append pt (list (r3 (abs (cdr g))))) out)))))
  (list (cdr (assoc 0 l)) (= 1 (logand 1 (cdr (assoc 70 l)))) (isort out)))
(defun written (r / s i out)
  (if r
    (progn
      (setq s (cadr (assoc "SSNAME" r)) i 0)
      (while (< i (sslength s)) (setq out (cons (verts (ssname s i)) out) i (1+ i)))
      (list (cadr (assoc "POS" r)) (cadr (assoc "KIND" r)) (reverse out)))))
(defun count-all (/ s) (if (setq s (ssget "X")) (sslength s) 0))
(defun erase-result (r / s i)
  (if r (progn (setq s (cadr (assoc "SSNAME" r)) i 0)
               (while (< i (sslength s)) (entdel (ssname s i)) (setq i (1+ i))))))

