# A Tk window with two entries, the oracle of the X11 typing tests: Return in either prints "<first>|<second>" on
# one line of standard output and empties both, with the focus back in the first; Tab moves the focus as Tk does.
# It prints "ready" once it has the focus. Argument: the window title.
fconfigure stdout -encoding utf-8 -translation lf
wm title . [lindex $argv 0]
entry .first -width 40
entry .second -width 40
pack .first .second
bind all <Return> {
    puts "[.first get]|[.second get]"
    flush stdout
    .first delete 0 end
    .second delete 0 end
    focus .first
}
update
focus -force .first
update
puts ready
flush stdout
