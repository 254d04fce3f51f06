; knrevupdate: tracking on, and rows for the referenced drawings in title block a's frame (both
; new: a report and one row each, the list made at the first); knvrevupdate answered no, then
; yes after the dates stored on the list were made older and one reference erased (a report of
; the detached and the changed drawing, a row for the changed one); knrevupdate once more finds
; nothing changed and adds no row.
(setq a (title 0.0 420.0))
(command "_.XREF" "_A" "revxref.dxf" '(50 50) "" "" "")
(command "_.XREF" "_A" "revxref2.dxf" '(100 50) "" "" "")
(korv_answers "20,150")
(command "knrevupdate")
(show "tracking" (cfgsvc-get "REVISI"))
(show-rows)
(korv_msgbox_answers 7)
(show "knvrevupdate" (knvrevupdate))
(show "boxes" (korv_msgbox_log))
(show "rows" (length (rows)))

(princ "\n; the dates stored on the list made older, revxref2's reference erased")
(defun older (e / data app out)
  (setq data (entget e '("MAVREN_MVLREV_15")) app (cadr (assoc -3 data)))
  (foreach g (cdr app)
    (setq out (cons (if (equal g '(1000 . "20260101.1000")) '(1000 . "20251231.1000") g) out)))
  (entmod (subst (list -3 (cons (car app) (reverse out))) (assoc -3 data) data)))
(older (row-with-blk "revxref2"))
(entdel (ssname (ssget "_X" '((0 . "INSERT") (2 . "revxref2"))) 0))
(korv_msgbox_answers 6)
(show "knvrevupdate" (knvrevupdate))
(show-rows)
(princ "\n; nothing changed since")
(command "knrevupdate")
(show "rows" (length (rows)))
(princ "\ndone")
