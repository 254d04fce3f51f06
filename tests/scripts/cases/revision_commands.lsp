; knrev switches the tracking of referenced drawings ("REVISI" of the configuration service);
; knrevline adds rows: without title blocks to the list outside the frames (made with its header
; at the first row), with title blocks to the list of the picked one (an empty pick: outside the
; frames). A row erased closes up its list; the header erased takes the list. The unchanged
; dialog (error box, no row) and the cancel follow in the case's last expressions: a cancelled
; command stops a script.
(show "tracking" (cfgsvc-get "REVISI"))
(command "knrev")
(show "tracking" (cfgsvc-get "REVISI"))
(command "knrev")
(show "tracking" (cfgsvc-get "REVISI"))

(princ "\n; knrevline without title blocks")
(korv_dialog_answers '("edit_3" "First issue") '("accept"))
(korv_answers "200,300")
(command "knrevline")
(show-rows)
(show "dialogs" (dialogs))

