#!/usr/bin/perl
# Writes the small MaxMind DB files the GeoIP tests read, with Debian's
# libmaxmind-db-writer-perl: make_fixture.pl city|flat|testbed OUT.mmdb.
#   city: the GeoIP2 city layout in an IPv6 tree (IPv4 networks under ::/96, and one IPv6
#         network), doubles;
#   flat: the flat ip-location-db layout in an IPv4 tree, floats;
#   testbed: the city layout, for addresses of the test network.
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;

my ($layout, $out) = @ARGV;
die "usage: make_fixture.pl city|flat|testbed OUT.mmdb\n" unless defined $out;

my (%types, $ip_version, %networks);
if ($layout eq 'city') {
    %types = (location => 'map', latitude => 'double', longitude => 'double',
              accuracy_radius => 'uint16', city => 'map', country => 'map', names => 'map',
              en => 'utf8_string', de => 'utf8_string', iso_code => 'utf8_string');
    $ip_version = 6;
    %networks = (
        # every field
        '198.51.100.0/24' => {
            location => { latitude => 52.5, longitude => 13.25, accuracy_radius => 50 },
            city => { names => { en => 'Berlin', de => 'Berlin' } },
            country => { names => { en => 'Germany' }, iso_code => 'DE' } },
        # no city, no radius, the country by its code alone; a tab in a name is dropped
        '203.0.113.0/25' => {
            location => { latitude => -33.875, longitude => 151.25 },
            country => { iso_code => "A\tU" } },
        # a position outside the earth
        '192.0.2.0/24' => {
            location => { latitude => 95.0, longitude => 10.0 },
            city => { names => { en => 'Nowhere' } } },
        # a record without a position
        '100.64.0.0/10' => { country => { iso_code => 'ZZ' } },
        # an IPv6 network
        '2001:db8:100::/48' => {
            location => { latitude => 35.6875, longitude => 139.75, accuracy_radius => 20 },
            city => { names => { en => 'Tokyo' } },
            country => { names => { en => 'Japan' }, iso_code => 'JP' } },
    );
} elsif ($layout eq 'flat') {
    %types = (latitude => 'float', longitude => 'float', city => 'utf8_string',
              country_code => 'utf8_string', state1 => 'utf8_string');
    $ip_version = 4;
    %networks = (
        '198.51.100.0/24' => { latitude => 48.125, longitude => -1.6875, city => 'Rennes',
                               country_code => 'FR', state1 => 'Brittany' },
        '10.0.0.0/8' => { latitude => 0.5, longitude => -200.0, city => 'Off the map' },
    );
} elsif ($layout eq 'testbed') {
    # The test network's far branch seen from hs-far: r6 (203.0.113.9) on another continent,
    # which its round trip of under a millisecond refuses; r4 (198.51.100.13) in London.
    %types = (location => 'map', latitude => 'double', longitude => 'double', city => 'map',
              names => 'map', en => 'utf8_string');
    $ip_version = 6;
    %networks = (
        '203.0.113.8/30' => { location => { latitude => -33.87, longitude => 151.21 },
                              city => { names => { en => 'Sydney' } } },
        '198.51.100.12/30' => { location => { latitude => 51.5, longitude => -0.12 },
                                city => { names => { en => 'London' } } },
    );
} else {
    die "unknown layout $layout\n";
}

my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version => $ip_version,
    record_size => 24,
    database_type => "Hopscope-Test-$layout",
    languages => ['en'],
    description => { en => "Hopscope test fixture ($layout)" },
    remove_reserved_networks => 0,
    map_key_type_callback => sub { $types{ $_[0] } // die "no type for $_[0]\n" },
);
$tree->insert_network($_, $networks{$_}) for sort keys %networks;
open my $fh, '>:raw', $out or die "$out: $!\n";
$tree->write_tree($fh);
close $fh or die "$out: $!\n";
