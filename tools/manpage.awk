# Turns the text of `vornix-render --help` into a roff manual page, so that the
# page and --help cannot differ: the page is made from that text at build time.
#
# The text is laid out as a manual page already, and only its layout is read here,
# never the names of its options:
#   - a line in capitals at column 0 starts a section (NAME, SYNOPSIS, OPTIONS, ...);
#   - in SYNOPSIS and EXAMPLES, lines are kept as they are (commands);
#   - a line indented by 4 followed by one indented by 8 is an entry's heading
#     (options: "-o OUT.png, --output OUT.png"), the lines indented by 8 its text;
#   - a line indented by 4 of the form "TAG  text" is a short entry ("0  success"),
#     continued by the deeper-indented lines after it;
#   - any other line is running text, and a blank line ends a paragraph.
#
# Usage: awk -v version="vornix-render 0.2.0" -f manpage.awk help.txt > vornix-render.1

# roff: a backslash is written \e, a minus \- (so that options copy as typed), and a
# line that would start with a control character is protected by \&.
function escape(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    if (text ~ /^[.']/) text = "\\&" text
    return text
}

# An entry heading: option words in bold, their arguments in italics.
function heading(text,    words, n, i, out, word, comma) {
    n = split(text, words, " ")
    out = ""
    for (i = 1; i <= n; i++) {
        word = words[i]
        comma = sub(/,$/, "", word)
        word = (word ~ /^-/ ? "\\fB" : "\\fI") escape(word) "\\fR"
        out = out (i > 1 ? " " : "") word (comma ? "," : "")
    }
    return out
}

function indent(text) {
    match(text, /^ */)
    return RLENGTH
}

{ line[NR] = $0 }

END {
    printf ".TH %s 1 \"\" \"%s\" \"User Commands\"\n", toupper(name_of(version)), escape(version)
    print ".nh"  # no hyphenation: an option split across two lines could not be copied
    section = ""
    paragraph = 0
    for (i = 1; i <= NR; i++) {
        text = line[i]
        if (text ~ /^[A-Z][A-Z0-9 ]*$/) {
            if (verbatim) print ".fi"
            section = text
            verbatim = (section == "SYNOPSIS" || section == "EXAMPLES")
            print ".SH " section
            if (verbatim) print ".nf"
            paragraph = 0
            in_entry = 0
            continue
        }
        if (text ~ /^ *$/) {
            paragraph = 1
            continue
        }
        depth = indent(text)
        body = substr(text, depth + 1)
        if (verbatim) {
            if (paragraph) print ""
            print escape(text ~ /^    / ? substr(text, 5) : text)
        } else if (depth == 4 && i < NR && indent(line[i + 1]) == 8 && line[i + 1] !~ /^ *$/) {
            print ".TP"
            print heading(body)
            in_entry = 1
        } else if (depth == 4 && match(body, /^[^ ]+  +/)) {
            tag = substr(body, 1, RLENGTH)
            sub(/ +$/, "", tag)
            print ".TP"
            print "\\fB" escape(tag) "\\fR"
            print escape(substr(body, RLENGTH + 1))
            in_entry = 1
        } else if (in_entry && depth > 4) {
            print (paragraph ? ".IP\n" : "") escape(body)
        } else {
            if (paragraph || in_entry) print ".PP"
            print escape(body)
            in_entry = 0
        }
        paragraph = 0
    }
    if (verbatim) print ".fi"
}

# "vornix-render 0.2.0" -> "vornix-render"
function name_of(text) {
    sub(/ .*/, "", text)
    return text
}
