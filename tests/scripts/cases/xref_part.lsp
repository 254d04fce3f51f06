; A drawing to attach as an external reference: the layers HIDDEN (colour hidden-colour, 3 unless
; set before, linetype DASHED) and CENTER (colour 5, DASHED), the text style NOTES, and the block
; INNER. Model space: a polyline on HIDDEN from 0,0 to 10,0 and on to 10,10 by a half circle
; bulging to +x; INNER (the same polyline on CENTER) placed at 50,0; a text in NOTES on HIDDEN;
; a line on layer 0 in the linetype CONTINUOUS.
(if (not hidden-colour) (setq hidden-colour 3))
(entmake '((0 . "LTYPE") (2 . "DASHED") (70 . 0) (3 . "Dashed __ __") (72 . 65) (73 . 2) (40 . 0.75)
           (49 . 0.5) (49 . -0.25)))
(entmake (list '(0 . "LAYER") '(2 . "HIDDEN") '(70 . 0) (cons 62 hidden-colour) '(6 . "DASHED")))
(entmake '((0 . "LAYER") (2 . "CENTER") (70 . 0) (62 . 5) (6 . "DASHED")))
(entmake '((0 . "STYLE") (2 . "NOTES") (70 . 0) (40 . 0.0) (41 . 1.0) (3 . "txt")))
(setq shape '((90 . 3) (70 . 0) (10 0.0 0.0) (42 . 0.0) (10 10.0 0.0) (42 . 1.0) (10 10.0 10.0) (42 . 0.0)))
(entmake '((0 . "BLOCK") (2 . "INNER") (70 . 0) (10 0.0 0.0 0.0)))
(entmake (append '((0 . "LWPOLYLINE") (8 . "CENTER")) shape))
(entmake '((0 . "ENDBLK")))
(entmake (append '((0 . "LWPOLYLINE") (8 . "HIDDEN")) shape))
(entmake '((0 . "INSERT") (2 . "INNER") (8 . "0") (10 50.0 0.0 0.0)))
(entmake '((0 . "TEXT") (8 . "HIDDEN") (7 . "NOTES") (10 0.0 20.0 0.0) (40 . 2.0) (1 . "PART")))
(entmake '((0 . "LINE") (8 . "0") (6 . "CONTINUOUS") (10 0.0 30.0 0.0) (11 10.0 30.0 0.0)))
