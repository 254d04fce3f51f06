; A part drawing with one reference of the block HOLE (an attribute definition and a circle of
; radius 3) at 70,50, for the in-place edits of refedit_save.txt and refedit_discard.txt.
(entmake '((0 . "BLOCK") (2 . "HOLE") (70 . 2) (10 0.0 0.0 0.0)))
(entmake '((0 . "ATTDEF") (8 . "0") (10 -3.0 4.0 0.0) (40 . 2.5) (1 . "H1") (3 . "Hole") (2 . "NO") (70 . 0)))
(entmake '((0 . "CIRCLE") (8 . "0") (10 0.0 0.0 0.0) (40 . 3.0)))
(entmake '((0 . "ENDBLK")))
(entmake '((0 . "INSERT") (2 . "HOLE") (10 70.0 50.0 0.0)))
(princ)
