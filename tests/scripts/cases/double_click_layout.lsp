; Double clicks on the sheet of a layout. Two viewports made by entity lists on the sheet (the
; host numbers them): 2 at 100,100 showing a plain view, 3 at 300,100 a view from 1,1,1. A
; viewport is picked on its border only. A double click inside a viewport, where no entity
; lies, leaves what runs to a cancel and enters its model space (MSPACE), or for a 3D view
; starts the view module's KNEDITVIEW with the point; over the sheet beside them, or with model
; space current, nothing is done. Viewports are made only on the sheet, with a window, and
; entity lists modify none.
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(setvar "TILEMODE" 0)
(setvar "CVPORT" 1)
(entmake '((0 . "VIEWPORT") (67 . 1) (10 100.0 100.0 0.0) (40 . 120.0) (41 . 80.0) (69 . 7) (12 25.0 10.0 0.0)
           (45 . 40.0)))
(setq plain (entget (entlast)))
(entmake '((0 . "VIEWPORT") (67 . 1) (10 300.0 100.0 0.0) (40 . 60.0) (41 . 80.0) (16 1.0 1.0 1.0)))
(setq turned (entget (entlast)))
(show "made" (mapcar '(lambda (l) (list (cdr (assoc 69 l)) (cdr (assoc 10 l)) (cdr (assoc 40 l)))) (list plain turned)))
(show "refused" (list (entmake '((0 . "VIEWPORT") (10 0.0 0.0 0.0) (40 . 10.0) (41 . 10.0)))
                      (entmake '((0 . "VIEWPORT") (67 . 1) (10 0.0 0.0 0.0) (40 . 0.0) (41 . 10.0)))
                      (entmod plain)))
(show "picked inside" (nentselp '(100.0 110.0 0.0)))
(show "picked on the border" (car (nentselp '(100.0 140.0 0.0))))
(korv_cmdlog T)
(show "beside the viewports" (korv_double_click '(500.0 100.0 0.0)))
(show "in the plain view" (korv_double_click '(100.0 110.0 0.0)))
