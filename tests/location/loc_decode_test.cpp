// Decoding of DNS answers holding LOC records, on answers built byte by byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "location/loc_record.h"

namespace hop {
namespace {

using bytes = std::vector<unsigned char>;

// High byte first, as DNS messages have it. The casts keep the low eight bits, so anything above
// 16 bits in v is lost.
void put16(bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
void put32(bytes& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
// Writes each label after its length byte and ends with a zero byte: "hop.test" becomes 3 hop 4
// test 0, ten bytes. An empty string gives the zero alone, the root name. Labels must not exceed
// 63 characters, since a length byte with its top two bits set reads as a pointer.
void put_name(bytes& b, const std::string& dotted) {
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t dot = dotted.find('.', start);
        if (dot == std::string::npos) dot = dotted.size();
        b.push_back(static_cast<unsigned char>(dot - start));
        b.insert(b.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    b.push_back(0);
}

// Latitude and longitude are unsigned with their zero at 2^31; larger values lie north or east,
// smaller ones south or west.
constexpr std::uint32_t equator = 0x80000000u;

// Builds the 16 bytes of a version 0 LOC record. Altitude counts centimetres from 100000 m below
// zero, so the default 10000000 is 0 m. The size and precision bytes hold a digit and a power of
// ten: 0x12 is 1 times 10^2 centimetres.
bytes loc_rdata(std::uint32_t lat = equator, std::uint32_t lon = equator, std::uint32_t alt = 10000000u,
                unsigned char version = 0, unsigned char size = 0x12, unsigned char hp = 0x16,
                unsigned char vp = 0x13) {
    bytes r{version, size, hp, vp};
    put32(r, lat);
    put32(r, lon);
    put32(r, alt);
    return r;
}

struct record {
    std::string owner; // empty: a pointer to the question name at offset 12
    unsigned type = 29, cls = 1;
    std::uint32_t ttl = 3600;
    bytes rdata = loc_rdata();
    // A value of its own lets a test announce a length that differs from the bytes really written.
    int rdlength = -1; // -1: the size of rdata
};

// Builds a whole message: a 12 byte header, one question, then the records. The default question
// name takes 13 bytes and its type and class 4, so the first record starts at offset 29. Tests
// that patch single bytes count on this layout.
bytes answer(const std::vector<record>& records, const std::string& question = "r2.hop.test") {
    bytes b;
    put16(b, 0x1234);
    put16(b, 0x8180);
    put16(b, 1);
    put16(b, static_cast<unsigned>(records.size()));
    put16(b, 0);
    put16(b, 0);
    put_name(b, question);
    put16(b, 29);
    put16(b, 1);
    for (const record& r : records) {
        if (r.owner.empty()) {
            // The top two bits mark a pointer and the other fourteen hold the offset, here 12,
            // where the question name starts right after the header.
            put16(b, 0xC00C);
        } else {
            put_name(b, r.owner);
        }
        put16(b, r.type);
        put16(b, r.cls);
        put32(b, r.ttl);
        put16(b, r.rdlength < 0 ? static_cast<unsigned>(r.rdata.size()) : static_cast<unsigned>(r.rdlength));
        b.insert(b.end(), r.rdata.begin(), r.rdata.end());
    }
    return b;
}

loc_rec decode(const bytes& b) {
    loc_rec rec;
    // 99 is none of the statuses expected below, so a decoder that left the field alone would be
    // noticed.
    rec.status = 99;
    loc_decode_answer(b.data(), b.size(), rec);
    return rec;
}

// The alias and the LOC record differ in owner and TTL, so the checks show that name and ttl come
// from the LOC record, not from the question or the CNAME before it.
TEST(LocDecodeAnswer, ACnameThenTheLocRecord) {
    bytes cname_target;
    put_name(cname_target, "loc.r4.hop.test");
    const bytes b =
        answer({{"", 5, 1, 300, cname_target},
                {"loc.r4.hop.test", 29, 1, 1800, loc_rdata(equator - 3600000u * 33, equator + 3600000u * 151)}},
               "r4.hop.test");
    const loc_rec rec = decode(b);
    EXPECT_EQ(rec.status, 1);
    EXPECT_EQ(rec.name, "loc.r4.hop.test");
    EXPECT_EQ(rec.ttl, 1800u);
    EXPECT_DOUBLE_EQ(rec.latitude, -33.0);
    EXPECT_DOUBLE_EQ(rec.longitude, 151.0);
}

// Altitude is (raw - 10000000) / 100 metres: 9999900 gives -1 and 10000250 gives 2.5. Size is in
// metres too, so 0x12 gives 1, but the precisions stay in centimetres: 0x16 gives 1000000 and 0x13
// gives 1000.
TEST(LocDecodeAnswer, RawFieldValues) {
    const struct {
        const char* what;
        bytes rdata;
        double latitude, longitude, altitude, size, horiz_pre, vert_pre;
    } rows[] = {
        {"centre", loc_rdata(), 0, 0, 0, 1, 1000000, 1000},
        {"1 north 1 west", loc_rdata(equator + 3600000u, equator - 3600000u), 1, -1, 0, 1, 1000000, 1000},
        {"1 south", loc_rdata(equator - 3600000u), -1, 0, 0, 1, 1000000, 1000},
        {"1 m below", loc_rdata(equator, equator, 9999900u), 0, 0, -1, 1, 1000000, 1000},
        {"2.5 m above", loc_rdata(equator, equator, 10000250u), 0, 0, 2.5, 1, 1000000, 1000},
        {"base of the scale", loc_rdata(equator, equator, 0u), 0, 0, -100000, 1, 1000000, 1000},
        {"precisions", loc_rdata(equator, equator, 10000000u, 0, 0x90, 0x00, 0x9F), 0, 0, 0, 0.09, 0, 9e15},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const loc_rec rec = decode(answer({{"", 29, 1, 60, r.rdata}}));
        ASSERT_EQ(rec.status, 1);
        EXPECT_EQ(rec.version, 0);
        EXPECT_DOUBLE_EQ(rec.latitude, r.latitude);
        EXPECT_DOUBLE_EQ(rec.longitude, r.longitude);
        EXPECT_DOUBLE_EQ(rec.altitude, r.altitude);
        EXPECT_DOUBLE_EQ(rec.size, r.size);
        EXPECT_DOUBLE_EQ(rec.horiz_pre, r.horiz_pre);
        EXPECT_DOUBLE_EQ(rec.vert_pre, r.vert_pre);
        EXPECT_EQ(rec.name, "r2.hop.test");
    }
}

// The limits themselves are valid: 90 degrees of latitude and 180 of longitude pass, and one
// thousandth of an arc second more does not. The raw field reaches far beyond them, as 2^31 /
// 3600000 is about 596 degrees.
TEST(LocDecodeAnswer, PositionsOffTheEarthAreNoRecord) {
    constexpr std::uint32_t degree = 3600000u; // thousandths of an arc second
    const struct {
        const char* what;
        std::uint32_t lat, lon;
        int status;
    } rows[] = {
        {"north pole", equator + 90 * degree, equator, 1},
        {"south pole", equator - 90 * degree, equator, 1},
        {"date line east", equator, equator + 180 * degree, 1},
        {"date line west", equator, equator - 180 * degree, 1},
        {"91 north", equator + 91 * degree, equator, 0},
        {"just past the south pole", equator - 90 * degree - 1, equator, 0},
        {"just past the date line", equator, equator + 180 * degree + 1, 0},
        {"181 west", equator, equator - 181 * degree, 0},
        {"raw 0: 596 south", 0, equator, 0},
        {"raw maximum: 596 east", equator, 0xFFFFFFFFu, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const loc_rec rec = decode(answer({{"", 29, 1, 60, loc_rdata(r.lat, r.lon)}}));
        EXPECT_EQ(rec.status, r.status);
        // A refused position must not stay behind in the record for a caller that reads the
        // coordinates without the status.
        if (r.status == 0) {
            EXPECT_EQ(rec.latitude, 0.0);
            EXPECT_EQ(rec.longitude, 0.0);
        }
    }
}

TEST(LocDecodeAnswer, AnswersWithoutAUsableRecord) {
    bytes a_record{192, 0, 2, 1};
    // Status 2 means a readable answer without a LOC record of class 1; status 0 is given when
    // such a record is there but its version is not 0.
    const struct {
        const char* what;
        bytes message;
        int status;
    } rows[] = {
        {"no records", answer({}), 2},
        {"only other types", answer({{"", 1, 1, 60, a_record}, {"", 16, 1, 60, bytes{3, 'a', 'b', 'c'}}}), 2},
        {"LOC of another class", answer({{"", 29, 3, 60, loc_rdata()}}), 2},
        {"version 1", answer({{"", 29, 1, 60, loc_rdata(equator, equator, 10000000u, 1)}}), 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(decode(r.message).status, r.status);
    }
}

TEST(LocDecodeAnswer, BadAnswersGiveNoResult) {
    // One unit north of the equator is tiny but not zero, so a latitude left over from a failed
    // decoding would show in the check against 0.0 at the end.
    const bytes good = answer({{"", 29, 1, 60, loc_rdata(equator + 1)}});
    ASSERT_EQ(decode(good).status, 1);

    std::vector<std::pair<std::string, bytes>> rows;
    // The message has 57 bytes. The cuts leave nothing, part of the header, the header alone, part
    // of the question name, everything up to the LOC data, and all but the last byte.
    for (std::size_t cut : {0ul, 5ul, 12ul, 20ul, good.size() - 16, good.size() - 1})
        rows.emplace_back("cut at " + std::to_string(cut), bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    rows.emplace_back("RDLENGTH 15", answer({{"", 29, 1, 60, loc_rdata(), 15}}));
    // The extra byte is really there, so length and data agree and nothing runs past the end; the
    // record is refused because LOC data must be exactly 16 bytes.
    rows.emplace_back("RDLENGTH 17", answer({{"", 29, 1, 60, [] {
                                                  bytes r = loc_rdata();
                                                  r.push_back(0);
                                                  return r;
                                              }()}}));
    // The bad length is on an A record that would merely be skipped. Skipping needs the bounds
    // check as well, and the good LOC record behind it must not be used.
    rows.emplace_back("RDLENGTH past the end",
                      answer({{"", 1, 1, 60, bytes{1, 2, 3, 4}, 4000}, {"", 29, 1, 60, loc_rdata()}}));
    {
        bytes loop = good; // owner name pointing at itself
        // Header, question name, then type and class: the owner is at 29, and the bytes C0 1D make
        // it point to 29 again. Following it must come to an end.
        const std::size_t owner = 12 + 13 + 4;
        loop[owner] = 0xC0;
        loop[owner + 1] = static_cast<unsigned char>(owner);
        rows.emplace_back("pointer loop", loop);
    }
    {
        bytes far = good; // owner name pointing past the end
        // FF FF is a pointer to offset 0x3FFF, 16383, far beyond the message.
        far[12 + 13 + 4 + 1] = 0xFF;
        far[12 + 13 + 4] = 0xFF;
        rows.emplace_back("pointer past the end", far);
    }
    {
        // An owner name of 17 labels of 63 characters: 1088 characters.
        std::string long_name;
        // Every label has the longest length allowed, so it is the total alone that makes the name
        // too long.
        for (int i = 0; i < 17; ++i) long_name += std::string(63, 'a' + i) + ".";
        long_name.pop_back();
        rows.emplace_back("owner name over 1024 characters", answer({{long_name, 29, 1, 60, loc_rdata()}}));
    }
    {
        bytes questions = good; // QDCOUNT larger than the questions present
        // Byte 5 is the low half of QDCOUNT. Skipping 40 questions runs out of message before any
        // answer is reached.
        questions[5] = 40;
        rows.emplace_back("too many questions", questions);
    }
    {
        bytes answers = good; // ANCOUNT larger than the records present, and no LOC among the extra
        // Byte 7 is the low half of ANCOUNT. The missing records make the answer bad, status 0,
        // where a complete one without a LOC record would give 2.
        answers[7] = 3;
        // The type follows the two-byte owner pointer at 29, so its low byte is at 32; changing 29
        // to 1 there leaves no LOC record to be found before the message runs out.
        answers[12 + 13 + 4 + 2 + 1] = 1; // the one record becomes an A record
        rows.emplace_back("too many answers", answers);
    }
    for (const auto& [what, message] : rows) {
        SCOPED_TRACE(what);
        const loc_rec rec = decode(message);
        EXPECT_EQ(rec.status, 0);
        EXPECT_EQ(rec.latitude, 0.0);
    }
}

// Offset 13 starts directly on the pointer, and 16 is one past the last byte. The root name is an
// empty string, which differs from nullopt, the answer for a name that cannot be read.
TEST(LocExpandName, FollowsPointersAndDropsTheLastDot) {
    bytes m;
    put_name(m, "hop.test"); // offset 0
    m.push_back(2);          // offset 10: "r2" then a pointer to offset 0
    m.push_back('r');
    m.push_back('2');
    put16(m, 0xC000);
    m.push_back(0); // offset 15: the root name
    const struct {
        std::size_t offset;
        std::optional<std::string> name;
    } rows[] = {{0, "hop.test"}, {10, "r2.hop.test"}, {15, ""}, {16, std::nullopt}, {13, "hop.test"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.offset);
        EXPECT_EQ(loc_expand_name(m.data(), m.size(), r.offset), r.name);
    }
    // A name of exactly 1024 characters with its dots fits; one more does not.
    for (const auto& [labels, fits] : {std::pair{16, true}, std::pair{17, false}}) {
        // Each label adds 63 characters and a dot: 16 labels make 1024 and 17 make 1088.
        bytes n;
        for (int i = 0; i < labels; ++i) {
            n.push_back(63);
            n.insert(n.end(), 63, 'x');
        }
        n.push_back(0);
        const auto name = loc_expand_name(n.data(), n.size(), 0);
        EXPECT_EQ(name.has_value(), fits) << labels << " labels";
    }
}

TEST(LocQuery, NamesThatBeginWithADigitAreNotLookedUp) {
    for (const char* name : {"192.0.2.1", "9lives.example", ""}) {
        SCOPED_TRACE(name);
        loc_rec rec;
        // A preset other than 0 shows that loc_query resets the status even when it does not look
        // the name up.
        rec.status = 7;
        EXPECT_EQ(loc_query(name, &rec), 0);
        EXPECT_EQ(rec.status, 0);
    }
    // A missing record gives -1, unlike the 0 for a name that is not looked up.
    EXPECT_EQ(loc_query("r2.hop.test", nullptr), -1);
}

} // namespace
} // namespace hop
