; A command call whose answers end with LINE still asking for points cancels LINE there: the
; segments drawn stay (the cancelled command ends the script).
(command "_.LINE" "0,0" "10,0" "10,10")
