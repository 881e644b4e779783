# Sorts the leak reports of a sanitized run into our own leaks and leaks of
# GTK's and GLib's own work, and prints ours.
#
#   awk -f scripts/lsan-owner.awk -v ours=DIR[:DIR...] -v depth=N REPORT...
#
# `ours` holds the absolute folders of our sources and build trees: a stack
# frame is our code when its file or module lies in one of them. A frame of
# anything else (GTK, GLib, libc, the sanitizer runtime) is third-party.
#
# LeakSanitizer's own suppressions match a name anywhere in the stack, so a
# rule naming GTK would also hide a block that our signal handler allocated,
# because GTK's frames sit below every callback it makes. Here the frames
# are read from the allocation outwards instead:
#   - a frame of our code comes first: the block is ours (also when GTK or
#     GLib functions made it on our behalf, e.g. a string they returned);
#   - GLib's dispatch comes first (g_closure_invoke runs every signal
#     handler, g_main_context_dispatch every idle, timeout and I/O
#     callback): the block was made by a handler or callback of GTK's own,
#     not by ours, since any of ours would lie between it and the dispatch;
#   - no frame of ours at all (a GLib worker thread): third-party, unless
#     the stack was cut at `depth` frames (malloc_context_size), where what
#     was cut off may be ours.
# Anything this cannot read counts as ours, so that the run fails and
# somebody looks. Prints each leak of ours; exits 1 when there is one, or
# when a report holds another sanitizer finding.
BEGIN {
  nours = split(ours, roots, ":")
  if (nours == 0 || depth == "") {
    print "lsan-owner: usage: -v ours=DIR[:DIR...] -v depth=N REPORT..." > "/dev/stderr"
    exit 2
  }
  mine = 0; theirs = 0; findings = 0
}

function is_ours(line,   i) {
  for (i = 1; i <= nours; i++)
    if (roots[i] != "" && index(line, roots[i] "/") > 0) return 1
  if (index(line, "<unknown module>") > 0) return 1
  return 0
}

function finish(   owner) {
  if (!inleak) return
  inleak = 0
  owner = decided
  if (owner == "") owner = (seen_ours || frames >= depth + 0 || frames == 0) ? "ours" : "theirs"
  if (owner == "ours") {
    mine++
    print "lsan-owner: leak of our own code (" FILENAME "):"
    printf "%s", block
    print ""
  } else {
    theirs++
  }
}

/^(Direct|Indirect) leak of / {
  finish()
  inleak = 1; block = $0 "\n"; frames = 0; decided = ""; seen_ours = 0
  next
}

inleak && /^ *#[0-9]+ / {
  block = block $0 "\n"
  frames++
  if (decided != "") next
  if (is_ours($0)) { seen_ours = 1; decided = "ours"; next }
  fn = ($3 == "in") ? $4 : ""
  if (fn == "g_closure_invoke" || fn == "g_main_context_dispatch") decided = "theirs"
  next
}

inleak { finish() }

/ERROR: [A-Za-z]*Sanitizer|runtime error:/ {
  if ($0 !~ /LeakSanitizer: detected memory leaks/) {
    findings++
    print "lsan-owner: sanitizer finding in " FILENAME ": " $0
  }
}

END {
  finish()
  if (nours == 0 || depth == "") exit 2
  printf "lsan-owner: %d leak(s) of our own code, %d inside GTK's and GLib's own work\n", mine, theirs
  exit (mine > 0 || findings > 0) ? 1 : 0
}
