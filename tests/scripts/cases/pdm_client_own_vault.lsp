; The client with no vault named: its own vault, made in a private folder of the run's temporary
; folder and removed when the host ends (the next test looks). Values out of their type's range
; are refused, not stored wrapped.
(setq s (korv_pdm "newDataSet"))
(print (list "SHORT 70000" (korv_pdm s "set" "a" '("SHORT" 70000))))
(print (list "SHORT -32769" (korv_pdm s "set" "a" '("SHORT" -32769))))
(print (list "LONG 3e9" (korv_pdm s "set" "a" '("LONG" 3e9))))
(print (list "in range" (korv_pdm s "set" "b" '("SHORT" -32768)) (korv_pdm s "set" "c" '("LONG" 2147483647))
             (korv_pdm s "get" "b") (korv_pdm s "get" "c") (korv_pdm s "count")))
(korv_pdm "prompt" "heard")
(print (list "events" (korv_pdm_events T) (korv_pdm_events)))
(princ)
