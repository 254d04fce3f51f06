; The drawing of references nested 20 deep: its extents come from each block measured once, a
; picture stops where a reference is smaller than a pixel and bounds what blocks draw inside
; blocks, and EXPLODE takes one level. Each step ends in moments (the run has a time limit).
(defun show (label value) (princ (strcat "\n" label ": ")) (prin1 value) (princ))
(defun round3 (x) (/ (fix (+ (* x 1000.0) (if (minusp x) -0.5 0.5))) 1000.0))
(defun pt3 (p) (mapcar 'round3 p))
(show "extents" (list (pt3 (getvar "EXTMIN")) (pt3 (getvar "EXTMAX"))))
(command "_.ZOOM" "_E")
(show "view" (list (pt3 (getvar "VIEWCTR")) (round3 (getvar "VIEWSIZE"))))
(command "_.PLOT" "" "" "" "nested_blocks.png")
; The half-size nest alone: every level smaller, down to less than a pixel.
(command "_.PLOT" "_W" "-0.5,-0.5" "2.5,2.5" "" "200,200" "nested_half.png")
(setq half (ssget "_X" '((2 . "H1"))) full (ssget "_X" '((2 . "F1"))))
(command "_.EXPLODE" (ssname half 0) "")
(show "after one explode" (sslength (ssget "_X")))
(command "_.EXPLODE" (ssget "_X" '((2 . "H2"))) "")
(show "after two" (sslength (ssget "_X")))
(command "_.ERASE" (ssname full 0) "")
(show "extents without the full-size nest" (list (pt3 (getvar "EXTMIN")) (pt3 (getvar "EXTMAX"))))
(princ)
