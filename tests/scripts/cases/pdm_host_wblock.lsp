; A block written out with -WBLOCK: the client hears only compDefWritten with the written file,
; no save events of the written drawing.
(setvar "CMDECHO" 0)
(defun base (path / i)
  (setq i (strlen path))
  (while (and (> i 0) (not (member (substr path i 1) '("/" "\\")))) (setq i (1- i)))
  (substr path (1+ i)))
(entmake '((0 . "BLOCK") (2 . "PIN") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))
(entmake '((0 . "ENDBLK")))
(korv_pdm_events T)
(command "_.-WBLOCK" "pw_pin.dxf" "PIN")
(print (mapcar '(lambda (e) (list (car e) (base (cadr e)))) (korv_pdm_events T)))
(princ)
