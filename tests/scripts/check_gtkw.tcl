# Run by GTKWave on a save file (gtkwave -S check_gtkw.tcl FILE.gtkw, under
# xvfb-run): what GTKWave itself made of it, one fact a line, into the file
# GTKW_OUT names: the dump file it opened, each trace with its flags, each
# named marker with its time.
set out [open $env(GTKW_OUT) w]
puts $out "dump [file tail [gtkwave::getDumpFileName]]"
foreach s [gtkwave::getDisplayedSignals] {
    puts $out "signal $s [gtkwave::getTraceFlagsFromName $s]"
}
foreach m {A B C D E F G H I J K L M N O P Q R S T U V W X Y Z} {
    set t [gtkwave::getNamedMarker $m]
    if {$t >= 0} { puts $out "marker $m $t" }
}
close $out
gtkwave::/File/Quit
