// decode_lzma_alone over memory streams, with streams that fail on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "lzma_alone.h"
#include "lzma_pack.h"
#include "mem_streams.h"
#include "pack_with_marker.h"
#include "test_support.h"


namespace {

struct Decoded {
    SRes res;
    std::vector<std::uint8_t> out;
};

Decoded decode(const std::vector<std::uint8_t> &file, std::size_t fail_read_after = SIZE_MAX,
           std::size_t room = SIZE_MAX, std::size_t chunk = SIZE_MAX)
{
    MemInStream in(file.data(), file.size());
    in.fail_after = fail_read_after;
    in.chunk = chunk;
    MemOutStream out;
    out.room = room;
    SRes res = decode_lzma_alone(&in.vt, &out.vt, NULL);
    return {res, out.data};
}

std::vector<std::uint8_t> pack(const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> packed;
    EXPECT_EQ(0, lzma_alone_pack(data.data(), data.size(), &packed));
    return packed;
}

void set_size(std::vector<std::uint8_t> *file, std::uint64_t size) { lzma_alone_set_stated_size(file->data(), size); }

const std::uint64_t kNoSize = kLzmaAloneSizeNotStated;

// The size at which the SDK runs out of the driver's first 64 KiB read of `packed`:
// a stream stated to end there can only be told to end with the next read.
std::uint64_t size_at_end_of_first_read(const std::vector<std::uint8_t> &packed)
{
    const std::size_t first = std::min<std::size_t>(packed.size(), LZMA_ALONE_HEADER_SIZE + LZMA_ALONE_IN_BUF_SIZE);
    return sdk_decode(std::vector<std::uint8_t>(packed.begin(), packed.begin() + first)).out.size();
}

TEST(LzmaAlone, Cases)
{
    const std::vector<std::uint8_t> text = prose(200000), random = noise(150000, 3);
    const std::vector<std::uint8_t> packed_text = pack(text);

    struct Case {
        const char *what;
        std::vector<std::uint8_t> file;
        SRes want;
        std::vector<std::uint8_t> want_out;  // checked when the result is SZ_OK
        std::size_t fail_read_after = SIZE_MAX;
        std::size_t chunk = SIZE_MAX;
    };
    std::vector<Case> cases;
    cases.push_back({"empty input", {}, SZ_ERROR_INPUT_EOF, {}});
    cases.push_back({"12 header bytes", std::vector<std::uint8_t>(packed_text.begin(), packed_text.begin() + 12),
                     SZ_ERROR_INPUT_EOF, {}});
    cases.push_back({"header read one byte at a time", packed_text, SZ_OK, text, SIZE_MAX, 1});
    {
        std::vector<std::uint8_t> f = packed_text;
        f[0] = 225;
        cases.push_back({"properties byte 225", f, SZ_ERROR_UNSUPPORTED, {}});
    }
    {
        // Encoded with a 4 KiB window, stated as 0: taken as 4096, and enough.
        std::vector<std::uint8_t> f = pack_with_marker(text, text.size(), 4096);
        std::memset(&f[1], 0, 4);
        cases.push_back({"dictionary field 0", f, SZ_OK, text});
    }
    {
        std::vector<std::uint8_t> f = packed_text;
        for (int i = 0; i < 5000; i++) f.push_back(static_cast<std::uint8_t>(i * 7));
        cases.push_back({"input behind the stated size is not decoded", f, SZ_OK, text});
    }
    cases.push_back({"input ends early",
                     std::vector<std::uint8_t>(packed_text.begin(), packed_text.end() - 40), SZ_ERROR_DATA, {}});
    cases.push_back({"unknown size, end marker", pack_with_marker(random, kNoSize), SZ_OK, random});
    {
        std::vector<std::uint8_t> f = pack(random);
        set_size(&f, kNoSize);
        cases.push_back({"unknown size, no end marker", f, SZ_ERROR_DATA, {}});
    }
    cases.push_back({"stated size and an end marker", pack_with_marker(text, text.size()), SZ_OK, text});
    {
        std::vector<std::uint8_t> f = pack_with_marker(text, text.size() + 1);
        cases.push_back({"end marker before the stated size", f, SZ_ERROR_DATA, {}});
    }
    const std::size_t step = LZMA_ALONE_STEP_SIZE, in = LZMA_ALONE_IN_BUF_SIZE;
    for (std::size_t n : {std::size_t(0), std::size_t(1), in - 1, in, in + 1, step - 1, step, step + 1, 2 * step}) {
        std::vector<std::uint8_t> data = noise(n, static_cast<std::uint32_t>(n));
        cases.push_back({"sizes around the read and the step", pack(data), SZ_OK, data});
    }
    for (std::size_t n : {step, 2 * step}) {
        // The last step asks for the end of the stream also when it is a whole step.
        std::vector<std::uint8_t> f = pack(noise(n + 5000, 3));
        set_size(&f, n);
        cases.push_back({"a stated size a whole step short of the stream", f, SZ_ERROR_DATA, {}});
    }
    {
        // Stated short of the stream, to end where the first read does: the decoder
        // has not yet seen whether the stream ends there.
        std::vector<std::uint8_t> f = pack(random);
        const std::uint64_t at = size_at_end_of_first_read(f);
        ASSERT_GT(at, 60000u);
        ASSERT_LT(at, random.size());
        for (std::uint64_t n : {at - 1, at}) {
            set_size(&f, n);
            cases.push_back({"a stated size short of the stream, ending with the first read", f, SZ_ERROR_DATA, {}});
        }
    }
    for (std::size_t cut : {1, 6}) {
        std::vector<std::uint8_t> f = pack_with_marker(text, text.size());
        f.resize(f.size() - cut);
        cases.push_back({"the exact size stated and the end marker cut", f, SZ_ERROR_DATA, {}});
    }
    {
        std::vector<std::uint8_t> f(packed_text.begin(), packed_text.begin() + LZMA_ALONE_HEADER_SIZE);
        set_size(&f, 0);
        cases.push_back({"a header stating 0 bytes and no stream", f, SZ_ERROR_DATA, {}});
    }
    cases.push_back({"end marker, stated short of the stream, read a byte at a time",
                     pack_with_marker(random, 100000), SZ_ERROR_DATA, {}, SIZE_MAX, 1});
    cases.push_back({"read error in the header", packed_text, SZ_ERROR_READ, {}, 5});
    cases.push_back({"read error in the stream", packed_text, SZ_ERROR_READ, {}, 3000});

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.file.size()) + " bytes in");
        Decoded r = decode(c.file, c.fail_read_after, SIZE_MAX, c.chunk);
        EXPECT_EQ(c.want, r.res);
        if (c.want == SZ_OK) {
            EXPECT_TRUE(r.out == c.want_out) << r.out.size() << " bytes out";
        }
        if (c.want == SZ_ERROR_UNSUPPORTED || c.want == SZ_ERROR_INPUT_EOF) {
            EXPECT_TRUE(r.out.empty()) << "written before the header was accepted";
        }
    }
}

TEST(LzmaAlone, StatedSizeNeverExceeded)
{
    // A stream of 200000 bytes stated as shorter stops there, or fails; it never writes more.
    const std::vector<std::uint8_t> text = prose(200000);
    for (std::uint64_t stated : {1u, 4096u, 65536u, 100000u}) {
        std::vector<std::uint8_t> f = pack(text);
        set_size(&f, stated);
        Decoded r = decode(f);
        EXPECT_LE(r.out.size(), stated);
        if (r.res == SZ_OK) {
            EXPECT_EQ(stated, r.out.size());
            EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), text.begin()));
        }
    }
}

TEST(LzmaAlone, ShortWriteIsWriteErrorAndWinsOverDataError)
{
    const std::vector<std::uint8_t> text = prose(300000);
    const std::vector<std::uint8_t> packed = pack(text);

    Decoded full_disk = decode(packed, SIZE_MAX, 100000);
    EXPECT_EQ(SZ_ERROR_WRITE, full_disk.res);
    EXPECT_EQ(100000u, full_disk.out.size());

    // A stated size below the stream's real length ends the first request (FINISH_END)
    // with its bytes produced and SZ_ERROR_DATA in the same step: a writer that
    // refuses those bytes makes the step a write error.
    std::vector<std::uint8_t> cut = packed;
    set_size(&cut, 4096);
    Decoded good_writer = decode(cut);
    ASSERT_EQ(SZ_ERROR_DATA, good_writer.res);
    ASSERT_EQ(4096u, good_writer.out.size());
    EXPECT_EQ(SZ_ERROR_WRITE, decode(cut, SIZE_MAX, 4095).res);
}

struct ProgressLog {
    std::vector<std::uint64_t> done;
    std::uint64_t total = 0;
    std::size_t written_at_last_call = 0;
    const MemOutStream *out = nullptr;
    static void step(void *context, UInt64 done, UInt64 total)
    {
        ProgressLog *log = static_cast<ProgressLog *>(context);
        log->done.push_back(done);
        log->total = total;
        log->written_at_last_call = log->out->data.size();
    }
};

TEST(LzmaAlone, ProgressCountsTheBytesWrittenAgainstTheStatedSize)
{
    struct Case { const char *what; std::vector<std::uint8_t> data; bool stated; };
    const Case cases[] = {
        {"300000 bytes, size stated", prose(300000), true},
        {"one step's worth", noise(LZMA_ALONE_STEP_SIZE, 9), true},
        {"unknown size, end marker", prose(100000), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> file = c.stated ? pack(c.data) : pack_with_marker(c.data, kNoSize);
        MemInStream in(file.data(), file.size());
        MemOutStream out;
        ProgressLog log;
        log.out = &out;
        const LzmaAloneProgress progress = {ProgressLog::step, &log};
        ASSERT_EQ(SZ_OK, decode_lzma_alone(&in.vt, &out.vt, &progress));
        ASSERT_FALSE(log.done.empty());
        EXPECT_EQ(c.stated ? c.data.size() : kNoSize, log.total);
        EXPECT_EQ(c.data.size(), log.done.back()) << "the last call reports every byte";
        EXPECT_EQ(out.data.size(), log.written_at_last_call) << "told only after the bytes were written";
        EXPECT_TRUE(std::is_sorted(log.done.begin(), log.done.end()));
        EXPECT_GE(log.done.size(), c.data.size() / LZMA_ALONE_STEP_SIZE) << "a call per step";
        for (size_t i = 1; i < log.done.size(); i++)
            EXPECT_LE(log.done[i] - log.done[i - 1], std::uint64_t(LZMA_ALONE_STEP_SIZE)) << "a step too large";
    }
}

TEST(LzmaAlone, HeapIsTheDictionaryItNeedsPlusProbabilitiesAndAllReturned)
{
    ISzAlloc saved = g_lzma_alloc;
    g_lzma_alloc = CountingHeap::pair();
    // The dictionary is the stated unpacked size where that is below the dictionary
    // the SDK takes for the header (its size, at least 4 KiB, rounded up); else,
    // and without a stated size, the SDK's. A header may state more than the
    // stream holds: the decode then fails, with the same heap.
    const std::uint64_t MiB = 1u << 20;
    struct Case { const char *what; std::size_t data; std::uint32_t dict_field; std::uint64_t stated;
                  std::size_t dict_used; bool ok; };
    const Case cases[] = {
        {"50,000 bytes, 16 MiB dictionary", 50000, 1u << 24, 50000, 50000, true},
        {"7,438,344 bytes, 16 MiB dictionary", 7438344, 1u << 24, 7438344, 7438344, true},
        {"50,000 bytes, dictionary field 100", 50000, 100, 50000, 4096, true},
        {"a 1 MiB payload", MiB, 1u << 24, MiB, MiB, true},
        {"64 MiB stated", 50000, 1u << 24, 64 * MiB, 1u << 24, false},
        {"empty", 0, 1u << 24, 0, 1, true},
        {"no size stated", 50000, 1u << 24, kNoSize, 1u << 24, true},
        // The SDK rounds a dictionary size up; a stated size below that is the dictionary.
        {"dictionary field 4,097, as many stated", 4097, 4097, 4097, 4097, true},
        {"dictionary field 4,097, 10,000 stated", 10000, 4097, 10000, 8192, true},
        {"dictionary field 4,097, no size stated", 10000, 4097, kNoSize, 8192, true},
        {"dictionary field 4,194,305, as many stated", 4194305, 4194305, 4194305, 4194305, true},
        {"dictionary field 4,194,305, 6,000,000 stated", 6000000, 4194305, 6000000, 5242880, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> text = prose(c.data);
        std::vector<std::uint8_t> f = pack_with_marker(text, c.stated, 4096);
        ASSERT_FALSE(f.empty());
        lzma_alone_set_dictionary_size(f.data(), c.dict_field);
        CountingHeap::peak = 0;
        Decoded r = decode(f);
        EXPECT_EQ(c.ok, r.res == SZ_OK) << "result " << r.res;
        if (c.ok) {
            EXPECT_EQ(text, r.out);
        }
        const std::size_t probs = lzma_alone_probabilities_bytes(3, 0);
        EXPECT_EQ(c.dict_used + probs, CountingHeap::peak);
        EXPECT_EQ(0u, CountingHeap::live);
        EXPECT_EQ(0u, CountingHeap::blocks);
    }
    const std::vector<std::uint8_t> text = prose(50000);
    // A failing step in the middle returns what was taken, too.
    std::vector<std::uint8_t> f = pack(text);
    Decoded r = decode(std::vector<std::uint8_t>(f.begin(), f.end() - 10));
    EXPECT_NE(SZ_OK, r.res);
    EXPECT_EQ(0u, CountingHeap::live);
    g_lzma_alloc = saved;
}

}  // namespace
