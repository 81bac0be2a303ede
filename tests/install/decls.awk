# C declarations, one a line, each as a canonical text: comments, preprocessor
# lines and attributes gone, blanks only where C needs them, no comma before
# a closing brace. A struct or enum body stays within its declaration, so two
# texts are equal exactly when they declare the same thing the same way.
# usage: awk -f decls.awk FILE...
function squeeze(s,    i, c, n, marks) {
    gsub(/[ \t\r\n]+/, " ", s)
    marks = "*(),{}[];="
    for (i = 1; i <= length(marks); i++) {
        c = substr(marks, i, 1)
        while ((n = index(s, " " c)) > 0) s = substr(s, 1, n - 1) substr(s, n + 1)
        while ((n = index(s, c " ")) > 0) s = substr(s, 1, n) substr(s, n + 2)
    }
    while ((n = index(s, ",}")) > 0) s = substr(s, 1, n - 1) substr(s, n + 1)
    sub(/^ /, "", s)
    sub(/ $/, "", s)
    return s
}

/^[ \t]*#/ { next }
{
    sub(/\/\/.*/, "")
    text = text " " $0
}
END {
    while (match(text, /\/\*/)) {
        rest = substr(text, RSTART + 2)
        n = index(rest, "*/")
        text = substr(text, 1, RSTART - 1) " " (n ? substr(rest, n + 2) : "")
    }
    gsub(/__attribute__[ \t]*\(\([^()]*\)\)/, " ", text)
    gsub(/_Noreturn/, " ", text)
    depth = 0
    start = 1
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "{") depth++
        else if (c == "}") depth--
        else if (c == ";" && depth == 0) {
            decl = squeeze(substr(text, start, i - start))
            if (decl != "") print decl
            start = i + 1
        }
    }
    decl = squeeze(substr(text, start))
    if (decl != "") print decl
}
