# fish completion for tulvo: the options, then the file (or listing) and the device (or
# output); the device may also be a printer.

# How many names come before the word being completed ("--" ends the options).
function __tulvo_names
    set -l words (commandline -opc)
    set -e words[1]
    set -l names 0
    set -l ended 0
    set -l value 0
    for word in $words
        if test $value = 1
            set value 0
        else if test $ended = 1
            set names (math $names + 1)
        else if test "$word" = --
            set ended 1
        else if contains -- $word --sectors --lba --sector-size --find --find-text --compare
            set value 1
        else if test "$word" = - || not string match -q -- '-*' $word
            set names (math $names + 1)
        end
    end
    echo $names
end

function __tulvo_printers
    for device in /dev/lp* /dev/usb/lp*
        echo $device
    end
end

complete -c tulvo -l sectors -x -d 'List only sectors N, N-M, N- or partition pN[:RANGE]'
complete -c tulvo -l lba -x -d 'List only LBAs N, N-M or N- (counted from 0, as the disk tools)'
complete -c tulvo -l sector-size -x -a '512 1024 2048 4096 8192 16384 32768 65536 disk' \
    -d 'Bytes per sector, 512 to 65536, or disk (its own)'
complete -c tulvo -l partitions -d 'Write the partition table instead of pages'
complete -c tulvo -l squeeze -d 'One line for a run of sectors that repeat the one before'
complete -c tulvo -l restore -d 'Turn a listing back into the bytes it shows'
complete -c tulvo -l keep-going -d 'Go on past sectors that cannot be read'
complete -c tulvo -l mapfile -r -F -d 'List what a ddrescue mapfile says was not rescued as unreadable'
complete -c tulvo -l save-map -r -F -d 'With --keep-going, save a mapfile of what was read'
complete -c tulvo -l find -x -d 'List only the sectors in which a byte pattern starts'
complete -c tulvo -l find-text -x -d 'List only the sectors in which a text starts'
complete -c tulvo -l compare -r -F -d 'List only the sectors that differ from another file'
complete -c tulvo -l color -f -a 'auto always never' -d 'Colour the pages (auto: on a terminal)'
complete -c tulvo -l colour -f -a 'auto always never' -d 'Colour the pages (auto: on a terminal)'
complete -c tulvo -l undo -d 'With --restore: put back what OTHER held'
complete -c tulvo -l fields -d 'End each page of a structure with its fields'
complete -c tulvo -l structures -d 'List only the sectors that hold a structure, with their fields'
complete -c tulvo -s q -l quiet -d 'No banner'
complete -c tulvo -s h -l help -d 'Show the usage and exit'
complete -c tulvo -s V -l version -d 'Show the version and exit'
# Files for the first two names, printers too for the device; nothing after two names.
complete -c tulvo -n 'test (__tulvo_names) = 1; and not contains -- --restore (commandline -opc)' \
    -a '(__tulvo_printers)' -d Printer
complete -c tulvo -n 'test (__tulvo_names) -ge 2' -f
