; The filters of a saved drawing, read back: the groups after each object's subclass marker.
(defun own (f) (cdr (member '(100 . "KvKnvFilterDat") f)))
(setq d (cdr (assoc -1 (dictsearch (namedobjdict) "KNVSNAPSETTINGS"))))
(foreach name '("DIMENSION" "FEA" "HATCH (1)" "HATCH (2)" "SIMPLE WELD" "SYMBOLS")
  (setq f (dictsearch d name))
  (princ (strcat "\n" name ": "))
  (prin1 (cons (cdr (assoc 0 f)) (own f))))
(princ)
