; Help and module queries through the script functions, as a script calls them.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))

(show "help file names" (list (mvlhelpfilename) (mvlhelpfilename "kn.hlp") (mvlhelpfilename "other.chm")))
(show "bad key" (mvlhelpfilename 5))
(show "help shown" (list (mvlhelp "MyDialog") (mvlhelp "Other" "mv3") (mvlhelp "Third" nil)))
(show "help without topic" (mvlhelp))
(show "help with a bad key" (mvlhelp "x" 1))
(show "knhelp" (c:knhelp))
(show "help bound" (knvsetfunhelp "MYCMD" "kn.hlp" "MyTopic"))
(show "help binding without topic" (knvsetfunhelp "MYCMD" "kn"))
(show "help log" (korv_dialog_log T))

(show "loaded modules" (list (mvlladrl "korvm") (mvlladrl "KORVM") (mvlladrl "nothing")))
(show "automation module, part references" (list (mvlmcisr) (mvlknisr)))
(show "preload of a missing library" (mvlprld_attach "no_such_library.dll"))
(show "detach of a missing library" (mvlprld_detach "no_such_library.dll"))
(princ)
