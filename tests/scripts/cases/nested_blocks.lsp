; A small drawing of references nested 20 deep: each block inserts the next one 4 times (at half
; size in the blocks "H1".."H20", at full size in "F1".."F20"), the last holds one line: 4^19
; lines a reference shows, in a file of a few kilobytes. Its check run opens it, measures,
; zooms, plots and explodes it.
(defun block (name body)
  (entmake (list '(0 . "BLOCK") (cons 2 name) '(70 . 0) '(10 0.0 0.0 0.0)))
  (foreach e body (entmake e))
  (entmake '((0 . "ENDBLK"))))
(defun nest (prefix scale / i)
  (block (strcat prefix "20") (list '((0 . "LINE") (8 . "0") (10 0.0 0.0 0.0) (11 1.0 1.0 0.0))))
  (setq i 19)
  (while (> i 0)
    (block (strcat prefix (itoa i))
           (mapcar '(lambda (p)
                      (list '(0 . "INSERT") (cons 2 (strcat prefix (itoa (1+ i)))) (cons 10 p)
                            (cons 41 scale) (cons 42 scale) (cons 43 scale)))
                   '((0.0 0.0 0.0) (1.0 0.0 0.0) (0.0 1.0 0.0) (1.0 1.0 0.0))))
    (setq i (1- i))))
(nest "H" 0.5)
(nest "F" 1.0)
(entmake '((0 . "INSERT") (2 . "H1") (10 0.0 0.0 0.0)))
(entmake '((0 . "INSERT") (2 . "F1") (10 10.0 0.0 0.0)))
(princ "\nmade\n")
(princ)
