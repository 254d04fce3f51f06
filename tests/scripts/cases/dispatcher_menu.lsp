; The dispatcher's diagnostics: clients taken out of their queues by a name pattern and put back,
; modes changed, queue answers without a queue letter asked again, cancel ending the menu.
(korv_answers "D" "KnvStartup*" "es" "X")
(c:knvdispmenu)
(command "knvdispmenu" "Disable" "KnvStartup*" "s" "eXit")
(command "knvdispmenu" "E" "KnvStartup*" "" "C" "Trace" "xyz" "lk" "C" "" "" "X")
(korv_answers "Enable" "nothing*" "" "^C")
(c:knvdispmenu)
(princ "\nend")
(princ)
