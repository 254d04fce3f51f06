; The sorting, matrix, vector and angle script functions of the main module, each with the
; answers a script gets; the failures are in the errors case.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))

; Sorting: byte order of texts, numbers, the coordinates of a point.
(show "texts" (mvlsort (list "b" "B" "a" "ab" "A")))
(show "integers" (mvlsort (list 5 -3 9 1 2 1)))
(show "reals" (mvlsort (list 2.5 -1.0 3.0 0.5)))
(show "2d point" (mvlsort (list 3 1)))
(show "3d point" (mvlsort (list 3 1 2)))
(setq pts (list (list 1 9 2) (list 4 0 0) (list 0 5 1) (list 1 2 0)))
(show "by -x" (mvlpsort pts "-x"))
(show "by x then -y" (mvlpsort pts "x-y"))
(show "by -z, x" (mvlpsort pts "-z,x"))
(show "by distance" (mvlpsort pts "d" (list 10 0 0)))
(show "2d points by y" (mvlpsort (list (list 1 3) (list 2 1) (list 0 2)) "Y"))
(show "one point, bad keys" (mvlpsort (list (list 1 2 3)) "x+"))

; Points and vectors.
(show "foot" (mvllot (list 0 0) (list 10 0) (list 3 4 5)))
(show "foot and distance" (mvldist_lp (list 0 0 0) (list 10 0 0) (list 3 4 0)))
(show "mirrored" (mvlmirr_lp (list 0 0 0) (list 1 1 0) (list 2 0 0)))
(show "unit" (mvlnormiere_vektor (list 3 4 0)))
(show "antiparallel" (mvlvekparallel (list 0 0) (list 2 0) (list 5 5) (list 4 5) "ignored"))
(show "not parallel" (mvlvekparallel (list 0 0) (list 2 0) (list 5 5) (list 4 6)))
(show "both sides" (mvlpoint_per_line (list 0 0) (list 10 0) (list 3 4) nil 1 2.0))
(show "left side" (mvlpoint_per_line (list 0 0) (list 10 0) (list 3 4) nil 3 2.0))
(show "reference side" (mvlpoint_per_line (list 0 0) (list 10 0) (list 3 4) (list 8 -5) 1 2.0))
(show "no mode" (mvlpoint_per_line (list 0 0) (list 10 0) (list 3 4) nil 9 2.0))
(show "combination" (mvllinear_komb 2 (list 1 2 3) 0.5 (list 2 2 2)))

; Angles.
(show "normalised" (mvlang (- (/ pi 2))))
(show "difference +" (mvlangdiff (mvlgradang 350) (mvlgradang 10) "+"))
(show "difference -" (mvlanggrad (mvlangdiff (mvlgradang 350) (mvlgradang 10) "-")))
(show "difference min" (mvlanggrad (mvlangdiff (mvlgradang 10) (mvlgradang 350) "min")))
(show "degrees" (mvlanggrad pi))
(show "radians" (mvlgradang 90))
(show "text angle" (mvlanggrad (mvlangtex (* 0.75 pi))))
(show "readable already" (mvlangtex (/ pi 2)))

; Matrices and frames.
(show "ucs matrix" (mvlget_ucsmat))
(show "frame up" (mvlpts2xfm (list 1 2 3) (list 1 2 5)))
(show "frame with third point" (mvlpts2xfm (list 0 0 0) (list 2 0 0) (list 5 -3 0)))
(show "no frame" (mvlpts2xfm (list 1 1 1) (list 1 1 1)))
(show "groups" (list (mvlmitteln 10 4) (mvlmitteln 9 4) (mvlmitteln 0 4) (mvlmitteln 5 0)))
(show "workaround" (mvlzolt_wblock_workaround))
