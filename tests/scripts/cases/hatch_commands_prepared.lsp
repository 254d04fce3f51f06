; The prepared command: stand-alone, the host command queued and the follow-ups after it.
(setvar "CLAYER" "0")
(korv_answers (ssadd b) "" "_P" "_U" "" "" "" "1,1" "")
(show "prepared" (list (mvlhtckorv_prev) (props b) (colour "CON1")))
(show "calls" (tll-log))
(princ)
