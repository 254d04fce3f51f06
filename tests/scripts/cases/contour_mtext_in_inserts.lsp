; A multi-line text in a block placed turned by 90 degrees and scaled by 2: its list carries its
; measured size (42, 43; "AB CD" broken to the reference width 3 into two lines); the box of the
; reference (mvlentbox) and the frame the contour search cuts out around it (the hatch-behaviour
; stand-in cuts by boxes) follow the size the text has in the reference. A block scaled 2 x 1
; frames the text by the copy's size, its height doubled along the direction too.
(defun rounded (x) (if (numberp x) (r3 x) (if (listp x) (mapcar 'rounded x) x)))
(entmake '((0 . "BLOCK") (2 . "NOTE") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "MTEXT") (10 1.0 0.0 0.0) (40 . 1.0) (41 . 3.0) (71 . 1) (1 . "AB CD")))
(entmake '((0 . "ENDBLK")))
(setq inblock (entget (cdr (assoc -2 (tblsearch "BLOCK" "NOTE")))))
(show "text in the block" (rounded (list (cdr (assoc 42 inblock)) (cdr (assoc 43 inblock)))))
(defun note (sx sy)
  (mk (list '(0 . "INSERT") '(2 . "NOTE") '(10 10.0 5.0 0.0) (cons 41 sx) (cons 42 sy) (cons 43 sx)
            (cons 50 (/ pi 2)))))
(defun framed (ref / area r)
  (setq area (set-of (append (sq 0.0 0.0 30.0 30.0) (list ref))))
  (setq r (mvlkontur area '(1.0 29.0 0.0) 0 0.5))
  (show "contour and island" (written r))
  (erase-result r)
  (entdel ref))
(tbh-hide-boxes T)
(setq ref (note 2.0 2.0))
(show "box of the reference" (rounded (mvlentbox (list (list "ELE" ref) '("TRANS" 0)))))
(framed ref)
(framed (note 2.0 1.0))
