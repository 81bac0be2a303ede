# The text a reader sees in one section of a man page, for the tests that
# hold the page to the code: the whole section (block unset), its N-th
# no-fill block (.nf ... .fi, block=N from 1) or all of them (block=all).
# Knows the requests and escapes the pages use; any other one inside what
# it prints is an error (status 1), so the page cannot show one thing while
# a test reads another.
# usage: awk -v section=NAME [-v block=N|all] -f mantext.awk PAGE
function fail(what) {
    printf "%s:%d: %s\n", FILENAME, FNR, what > "/dev/stderr"
    bad = 1
}

# s with its escapes replaced by the characters they show.
function unescape(s,    out, c, n) {
    out = ""
    while ((n = index(s, "\\")) > 0) {
        out = out substr(s, 1, n - 1)
        c = substr(s, n + 1, 1)
        s = substr(s, n + 2)
        if (c == "e" || c == "\\") out = out "\\"
        else if (c == "-") out = out "-"
        else if (c == "&") ;
        else if (c == " ") out = out " "
        else if (c == "\"") s = ""
        else if (c == "f" && substr(s, 1, 1) ~ /[BIRP]/) s = substr(s, 2)
        else if (c == "(" && substr(s, 1, 2) == "dq") { out = out "\""; s = substr(s, 3) }
        else if (c == "(" && substr(s, 1, 2) == "aq") { out = out "'"; s = substr(s, 3) }
        else { fail("escape \\" c " unknown to the test"); out = out "\\" c }
    }
    return out s
}

# The arguments of a request line, each unescaped, joined by sep.
function arguments(line, sep,    out, arg, n, first) {
    out = ""
    first = 1
    sub(/^\.[A-Za-z]+[ \t]*/, "", line)
    while (line != "") {
        if (substr(line, 1, 1) == "\"") {
            line = substr(line, 2)
            arg = ""
            while ((n = index(line, "\"")) > 0 && substr(line, n + 1, 1) == "\"") {
                arg = arg substr(line, 1, n)
                line = substr(line, n + 2)
            }
            if (n == 0) { arg = arg line; line = "" }
            else { arg = arg substr(line, 1, n - 1); line = substr(line, n + 1) }
        } else {
            n = match(line, /[ \t]/)
            if (n == 0) { arg = line; line = "" }
            else { arg = substr(line, 1, n - 1); line = substr(line, n) }
        }
        out = out (first ? "" : sep) unescape(arg)
        first = 0
        sub(/^[ \t]+/, "", line)
    }
    return out
}

function emit(text) {
    if (inSection && (block == "" || (inBlock && (block == "all" || block == blocks)))) print text
}

/^\.\\"/ { next }
/^\.SH/ {
    name = arguments($0, " ")
    inSection = name == section
    inBlock = 0
    next
}
!inSection { next }
/^\.nf/ { inBlock = 1; blocks++; next }
/^\.fi/ { inBlock = 0; next }
/^\.(B|I|SS)([ \t]|$)/ { emit(arguments($0, " ")); next }
/^\.(BI|IB|BR|RB|IR|RI)([ \t]|$)/ { emit(arguments($0, "")); next }
/^\.(PP|P|LP|sp)$/ { emit(""); next }
/^\.(br|TP|TQ|IP|RS|RE|in)([ \t]|$)/ { next }
/^[.']/ {
    if (block == "" || (inBlock && (block == "all" || block == blocks))) fail("request unknown to the test: " $0)
    next
}
{ emit(unescape($0)) }
END { exit bad }
