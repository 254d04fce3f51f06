; The object-snap wizard driven by queued dialog steps: knpowersnap applies what is accepted
; (quick snap lost, the cursor size clamped, select all and clear all, a card's settings), and
; stores the cards; knpsnapprefs stores the cards and the card number and applies nothing;
; cancel changes nothing; with object snap off the snap toggles refuse their steps.
(defun show (what value) (princ (strcat "\n" what ": ")) (prin1 value) (princ))
(defun vars () (mapcar 'getvar '("OSMODE" "CURSORSIZE" "AUTOSNAP" "POLARANG" "SNAPTYPE")))
(defun card (n / s)
  (setq s (strcat "mvl@oswiz@oswiz" (itoa n) "@"))
  (mapcar '(lambda (k) (mvlcfgget (strcat s k))) '("Osmode" "CursorSize" "ArcRadSnap" "PolarAng" "SnapType")))
(defun steps () (mapcar '(lambda (r) (assoc 'STEPS (cddr r))) (korv_dialog_log T)))
(setvar "OSMODE" (+ 1024 39))
(setvar "CURSORSIZE" 5)
(setvar "AUTOSNAP" 39)

(princ "\n; immediate: a cursor size of 250, quick snap lost")
(korv_dialog_answers '("wizcursor" "250") '("accept"))
(command "knpowersnap")
(show "variables" (vars))
(show "card number" (mvlcfgget "Mvl@OsWiz@CardNum"))

(princ "\n; immediate: clear all, arc radial, a cursor size of 0")
(korv_dialog_answers '("clearall") '("wizrad") '("wizcursor" "0") '("accept"))
(command "knpowersnap")
(show "variables" (vars))

(princ "\n; immediate: card 2 accepted applies its settings and remembers it")
(korv_dialog_answers '("card2") '("card2") '("accept"))
(command "knpowersnap")
(show "variables" (vars))
(show "card number" (mvlcfgget "Mvl@OsWiz@CardNum"))

(princ "\n; cancel (the steps run out): nothing changes")
(korv_dialog_answers '("selectall") '("wizcursor" "50"))
(command "knpowersnap")
(show "variables" (vars))

(princ "\n; preferences: card 3 edited (select all, cursor 0), card 4 visited, back on 3")
(korv_dialog_answers '("card3") '("selectall") '("wizcursor" "0") '("card4") '("clearall") '("card3") '("accept"))
(command "knpsnapprefs")
(show "variables, unchanged" (vars))
(show "card 3" (card 3))
(show "card 4" (card 4))
(show "card number" (mvlcfgget "Mvl@OsWiz@CardNum"))

(princ "\n; object snap off: the snap toggles are disabled")
(korv_dialog_log T)
(korv_dialog_answers '("card0") '("objectsnapon") '("wizend") '("accept"))
(command "knpowersnap")
(show "OSMODE" (getvar "OSMODE"))
(show "steps" (steps))
(princ)
