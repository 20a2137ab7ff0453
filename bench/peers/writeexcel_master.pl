#!/usr/bin/perl
# The product master workbook written with Spreadsheet::WriteExcel from the rows that
# product_master_bench wrote as TSV: the same title block, header row, cells, formats, widths and
# further sheets past row 65535. Prints "read_s" (reading and splitting the TSV, texts decoded from
# Windows-1252) and "write_s" (building and saving the workbook).
#
#   writeexcel_master.pl TSV OUT.xls
use strict;
use warnings;
use Encode qw(decode);
use Spreadsheet::WriteExcel;
use Time::HiRes qw(time);

my ($tsv, $out) = @ARGV;
die "usage: writeexcel_master.pl TSV OUT.xls\n" unless defined $out;

my %unescape = ('\\' => '\\', 't' => "\t", 'r' => "\r", 'n' => "\n");
my $t0 = time;
open my $in, '<:raw', $tsv or die "$tsv: $!\n";
chomp(my $print = <$in>);
chomp(my $kinds = <$in>);
chomp(my $names = <$in>);
my @kinds = split /\t/, $kinds, -1;
my @names = split /\t/, $names, -1;
my @rows;
while (my $line = <$in>) {
    chomp $line;
    my @fields = split /\t/, $line, -1;
    for my $c (0 .. $#fields) {
        if ($fields[$c] eq '\N') {
            $fields[$c] = undef;
        } elsif ($kinds[$c] eq 'T') {
            $fields[$c] =~ s/\\([\\trn])/$unescape{$1}/g;
            $fields[$c] = decode('cp1252', $fields[$c]);
        }
    }
    push @rows, \@fields;
}
close $in;
my $t1 = time;

my $book = Spreadsheet::WriteExcel->new($out) or die "$out: $!\n";
$book->set_custom_color(40, 64, 128, 128);
my $title = $book->add_format(font => 'Arial', size => 20, bold => 1, color => 8);
my $subtitle = $book->add_format(font => 'Arial', size => 10, bold => 1);
my $printed = $book->add_format(font => 'Arial', size => 8, color => 16);
my $header = $book->add_format(font => 'Arial', size => 8, color => 9, bg_color => 40, pattern => 1,
                               border => 1, border_color => 8, align => 'center', valign => 'vcenter');
my $text = $book->add_format(font => 'Arial', size => 8, color => 8, align => 'left');
my $number = $book->add_format(font => 'Arial', size => 8, color => 8, align => 'right');
my $date = $book->add_format(font => 'Arial', size => 8, color => 8, align => 'left', num_format => 'dd/mm/yyyy');
my %width = (N => 10, D => 10, T => 10);

my $perSheet = 65535 - 7;
my $sheets = @rows ? int((@rows + $perSheet - 1) / $perSheet) : 1;
for my $s (0 .. $sheets - 1) {
    my $sheet = $book->add_worksheet('Sheet' . ($s + 1));
    $sheet->set_row(0, 56.25);
    $sheet->merge_range(0, 1, 0, 9, 'Kelta Distribution Sistem', $title);
    my @block = ([1, 'LUMO to KELTA EXPORT', $subtitle], [2, $print, $printed], [3, 'Pilihan Data : ', $printed]);
    for my $b (@block) {
        $sheet->write_string($b->[0], 1, $b->[1], $b->[2]);
        $sheet->write_blank($b->[0], $_, $b->[2]) for 2 .. 11;
    }
    for my $c (0 .. $#names) {
        $sheet->set_column($c + 1, $c + 1, $width{$kinds[$c]});
        $sheet->write_string(6, $c + 1, $names[$c], $header);
    }
    my $last = ($s + 1) * $perSheet - 1;
    $last = $#rows if $last > $#rows;
    my $row = 7;
    for my $r ($s * $perSheet .. $last) {
        my $fields = $rows[$r];
        for my $c (0 .. $#$fields) {
            my $v = $fields->[$c];
            next unless defined $v;
            my $k = $kinds[$c];
            if ($k eq 'N') {
                $sheet->write_number($row, $c + 1, $v, $number);
            } elsif ($k eq 'D') {
                $sheet->write_number($row, $c + 1, $v, $date);
            } elsif ($v eq '') {
                $sheet->write_blank($row, $c + 1, $text);
            } else {
                $sheet->write_string($row, $c + 1, $v, $text);
            }
        }
        ++$row;
    }
}
$book->close() or die "$out: $!\n";
my $t2 = time;
printf "read_s %.3f\nwrite_s %.3f\n", $t1 - $t0, $t2 - $t1;
