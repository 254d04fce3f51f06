; Yes/no questions answered from the queue, and the points of the last distance/angle input.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))

(korv_answers "No")
(show "No" (mvlyesno "\nGo on? "))
(korv_answers "y")
(show "y" (mvlyesno "\nGo on? " nil))
(korv_answers "")
(show "Enter, default yes" (mvlyesno "\nGo on? "))
(korv_answers "")
(show "Enter, default no" (mvlyesno "\nGo on? " nil))
(show "no distance/angle input yet" (mvlgetdistangle_pts))
