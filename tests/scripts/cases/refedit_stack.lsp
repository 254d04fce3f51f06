; Reference editing in place: REFEDIT leaves the picked reference path (or the preselected
; reference) in "KNV_REFED"/"REFEDSTACK"; the end of the check-in removes it; a save keeps it out
; of the file and puts it back after, written or not, without marking the drawing changed, and
; so does DXFOUT; KNREFCOPY adds picked entities to the edit and, without an edit, says so.
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
; The block names of the references in the record, or none without the dictionary.
(defun stack (/ d r out)
  (cond
    ((not (setq d (dictsearch (namedobjdict) "KNV_REFED"))) 'none)
    ((setq r (dictsearch (cdr (assoc -1 d)) "REFEDSTACK"))
     (foreach g r
       (if (and (= (car g) 330) (= (cdr (assoc 0 (entget (cdr g)))) "INSERT"))
         (setq out (cons (cdr (assoc 2 (entget (cdr g)))) out))))
     (reverse out))))
; Whether the file names the dictionary.
(defun in-file (name / f l found)
  (setq f (open name "r"))
  (while (setq l (read-line f)) (if (= l "KNV_REFED") (setq found T)))
  (close f)
  found)
(entmake '((0 . "BLOCK") (2 . "IN") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "LINE") (10 0.0 0.0 0.0) (11 10.0 0.0 0.0)))
(entmake '((0 . "ENDBLK")))
(entmake '((0 . "BLOCK") (2 . "OUT") (70 . 0) (10 0.0 0.0 0.0)))
(entmake '((0 . "INSERT") (2 . "IN") (10 0.0 0.0 0.0)))
(entmake '((0 . "LINE") (10 0.0 5.0 0.0) (11 10.0 5.0 0.0)))
(entmake '((0 . "ENDBLK")))
(entmake '((0 . "INSERT") (2 . "OUT") (10 100.0 0.0 0.0)))
(setq r (entlast))
(entmake '((0 . "LINE") (10 0.0 50.0 0.0) (11 10.0 50.0 0.0)))
(setq plain (entlast))

(show "no edit yet" (stack))
(command "knrefcopy")
; A nested pick on the line of IN inside OUT: the path is IN's reference, then OUT's.
(command "_.REFEDIT" '(105.0 0.0 0.0) "_A")
(show "picked path" (stack))
(show "editing" (getvar "REFEDITNAME"))
; KNREFCOPY: the plain line picked goes into the edit.
(korv_answers plain "")
(command "knrefcopy")
(command "_.REFCLOSE" "_S")
(show "after the check-in" (stack))

; A preselected reference without a nested pick: that reference alone.
(sssetfirst nil (ssadd r))
(command "_.REFEDIT" "_A")
(show "preselected" (stack))
(command "_.SAVEAS" "" "refedit_stack.dxf")
(show "after a save" (list (stack) (in-file "refedit_stack.dxf") (getvar "DBMOD")))
(command "_.SAVEAS" "" "no_such_folder/refedit_stack.dxf")
(show "after a save that failed" (stack))
(command "_.DXFOUT" "refedit_stack_out.dxf")
(show "after a DXFOUT" (list (stack) (in-file "refedit_stack_out.dxf") (getvar "DBMOD")))
(command "_.DXFOUT" "no_such_folder/refedit_stack_out.dxf")
(show "after a DXFOUT that failed" (stack))
(command "_.REFCLOSE" "_D")
(show "after discarding" (list (stack) (getvar "REFEDITNAME")))
(princ "\n")
