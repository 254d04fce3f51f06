; A drawing that holds an external reference of its own: xd_part_v1.dxf (see xref_part.lsp)
; copied to xn_ref.dxf and attached at the origin, so that this drawing has the reference's
; symbols as xn_ref|NAME and its block xn_ref; and a line of its own on its layer WALL.
(defun copy-file (from to / a b line)
  (setq a (open from "r") b (open to "w"))
  (while (setq line (read-line a)) (write-line line b))
  (close a)
  (close b))
(copy-file "xd_part_v1.dxf" "xn_ref.dxf")
(command "_.XREF" "_A" "xn_ref.dxf" '(0 0) "1" "" "")
(entmake '((0 . "LAYER") (2 . "WALL") (70 . 0) (62 . 4)))
(entmake '((0 . "LINE") (8 . "WALL") (10 0.0 -20.0 0.0) (11 30.0 -20.0 0.0)))
