#!/usr/bin/perl
# A Perl script run through "perl" found on PATH.
print "Content-Type: text/html\r\n\r\n";
print "<p>perl says ", join("+", map { $_ * 2 } (1, 2, 3)), " from $ENV{QUERY_STRING}</p>";
