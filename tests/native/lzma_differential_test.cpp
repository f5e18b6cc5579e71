// decode_lzma_alone against two other decoders on the same inputs: liblzma's
// LZMA-alone decoder (for lc + lp up to 4, its limit) and the SDK's one-call
// LzmaDecode. The streams are made here, by liblzma's encoder (by the SDK's where
// lc + lp is above 4), with random lc, lp, pb, dictionaries and contents, and each
// is given every header and cut that a payload can come with; our decoder reads
// each in 64 KiB pieces and a byte at a time. All three must agree on every
// input, and the bytes of a decode that they accept must be the same.
// LOCKMERE_DIFFERENTIAL_SEED picks other streams.
#include <gtest/gtest.h>

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "lzma_alone.h"
#include "mem_streams.h"
#include "pack_with_marker.h"
#include "test_support.h"

namespace {

typedef std::vector<std::uint8_t> Bytes;

struct Verdict {
    bool accepted = false;
    Bytes out;
};

Verdict ours(const Bytes &file, std::size_t chunk)
{
    MemInStream in(file.data(), file.size());
    in.chunk = chunk;
    MemOutStream out;
    Verdict v;
    v.accepted = decode_lzma_alone(&in.vt, &out.vt, NULL) == SZ_OK;
    v.out = out.data;
    return v;
}

// liblzma's .lzma decoder given the whole file and told it is all there is.
Verdict liblzma(const Bytes &file)
{
    lzma_stream strm = LZMA_STREAM_INIT;
    Verdict v;
    if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) return v;
    strm.next_in = file.data();
    strm.avail_in = file.size();
    std::uint8_t buf[1 << 16];
    lzma_ret ret;
    do {
        strm.next_out = buf;
        strm.avail_out = sizeof buf;
        ret = lzma_code(&strm, LZMA_FINISH);
        v.out.insert(v.out.end(), buf, buf + (sizeof buf - strm.avail_out));
    } while (ret == LZMA_OK);
    lzma_end(&strm);
    v.accepted = ret == LZMA_STREAM_END;
    return v;
}

// The SDK's one-call decode: into the stated size, asking for the end there; with
// no size stated, into `room` bytes, and only an end marker ends the stream.
Verdict one_call(const Bytes &file, std::size_t room)
{
    Verdict v;
    if (file.size() < LZMA_ALONE_HEADER_SIZE) return v;
    const std::uint64_t stated = lzma_alone_stated_size(file.data());
    const bool size_given = stated != kLzmaAloneSizeNotStated;
    v.out.resize(size_given ? static_cast<std::size_t>(stated) : room);
    SizeT out_len = v.out.size(), in_len = file.size() - LZMA_ALONE_HEADER_SIZE;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const ISzAlloc alloc = plain_heap();
    const SRes res = LzmaDecode(v.out.data(), &out_len, file.data() + LZMA_ALONE_HEADER_SIZE, &in_len, file.data(),
                                LZMA_ALONE_PROPS_SIZE, size_given ? LZMA_FINISH_END : LZMA_FINISH_ANY, &status,
                                &alloc);
    v.out.resize(out_len);
    v.accepted = res == SZ_OK && (size_given ? out_len == stated && (status == LZMA_STATUS_FINISHED_WITH_MARK ||
                                                                     status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK)
                                             : status == LZMA_STATUS_FINISHED_WITH_MARK);
    return v;
}

struct Params {
    int lc, lp, pb;
    std::uint32_t dict;  // the encoder's
    bool marker;
};

// The raw stream of liblzma's LZMA1 encoder, with the end marker or without.
Bytes liblzma_stream(const Bytes &data, const Params &p, std::uint32_t preset)
{
    lzma_options_lzma opt;
    if (lzma_lzma_preset(&opt, preset)) return {};
    opt.lc = p.lc;
    opt.lp = p.lp;
    opt.pb = p.pb;
    opt.dict_size = p.dict;
    opt.ext_flags = p.marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_set_ext_size(opt, data.size());
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, NULL}};
    Bytes out(data.size() + data.size() / 8 + 4096);
    std::size_t pos = 0;
    if (lzma_raw_buffer_encode(filters, NULL, data.data(), data.size(), out.data(), &pos, out.size()) != LZMA_OK)
        return {};
    out.resize(pos);
    return out;
}

Bytes with_header(const Params &p, std::uint32_t dict_field, std::uint64_t stated, const Bytes &stream)
{
    Bytes f(LZMA_ALONE_HEADER_SIZE);
    f[0] = static_cast<std::uint8_t>((p.pb * 5 + p.lp) * 9 + p.lc);
    lzma_alone_set_dictionary_size(f.data(), dict_field);
    lzma_alone_set_stated_size(f.data(), stated);
    f.insert(f.end(), stream.begin(), stream.end());
    return f;
}

Bytes content(std::mt19937 &rng, std::size_t size)
{
    switch (rng() % 4) {
    case 0: return noise(size, rng());
    case 1: return prose(size);
    case 2: {
        // Runs and repeats: long matches, rep matches.
        Bytes v(size);
        for (std::size_t i = 0; i < size; i++) v[i] = static_cast<std::uint8_t>((i / (1 + i % 97)) & 0xF0);
        return v;
    }
    default: {
        // A program-like mix: text, noise and zeros in blocks.
        Bytes v;
        while (v.size() < size) {
            const std::size_t n = std::min<std::size_t>(size - v.size(), 1 + rng() % 20000);
            const Bytes part = rng() % 3 == 0 ? noise(n, rng()) : rng() % 2 ? prose(n) : Bytes(n, 0);
            v.insert(v.end(), part.begin(), part.end());
        }
        return v;
    }
    }
}

std::size_t payload_size(std::mt19937 &rng)
{
    const std::size_t in = LZMA_ALONE_IN_BUF_SIZE, step = LZMA_ALONE_STEP_SIZE;
    switch (rng() % 8) {
    case 0: return rng() % 3;
    case 1: return 1 + rng() % 5000;
    case 2: return in - 300 + rng() % 600;
    case 3: return step - 300 + rng() % 600;
    case 4: return rng() % (1u << 20);
    case 5: return rng() % 4 == 0 ? (1u << 20) + rng() % (2u << 20) : rng() % 200000;
    default: return rng() % 100000;
    }
}

std::uint32_t encoder_dictionary(std::mt19937 &rng, std::size_t size)
{
    static const std::uint32_t sizes[] = {4096, 4097, 65536, 100000, 1u << 20, (1u << 20) + 1, 3u << 20, (1u << 22) + 1};
    const std::uint32_t d = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
    // No larger than the payload needs, so that the encoder stays quick; the header may say more.
    return std::max<std::uint32_t>(4096, std::min<std::size_t>(d, size + rng() % 5000));
}

std::uint32_t header_dictionary(std::mt19937 &rng, std::uint32_t encoder)
{
    switch (rng() % 5) {
    case 0: return encoder == 4096 ? rng() % 4097 : encoder;  // below 4 KiB: taken as 4 KiB
    case 1: return 1u << 24;
    case 2: return encoder + 1 + rng() % 100000;
    default: return encoder;
    }
}

// A whole stream must be accepted and one without its end must not; a stated size
// short of the stream or past it, or a cut, is for the decoders to judge: a
// stream without an end marker whose last bits are all zeros may end earlier, or
// decode a byte more from the range coder's state, for all of them alike.
enum Expect { kAccept, kRefuse, kTheirCall };

struct Input {
    std::string what;
    Bytes file;
    Expect expect;
};

TEST(LzmaAloneDifferential, AgreesWithLiblzmaAndTheOneCallDecode)
{
    const char *seed_text = std::getenv("LOCKMERE_DIFFERENTIAL_SEED");
    const std::uint32_t seed = seed_text ? static_cast<std::uint32_t>(std::strtoul(seed_text, NULL, 10)) : 20261219u;
    std::mt19937 rng(seed);
    const int kStreams = 64;
    int compared = 0, accepted = 0, by_liblzma = 0;
    for (int s = 0; s < kStreams; s++) {
        Params p;
        p.lc = rng() % 9;
        p.lp = rng() % 5;
        p.pb = rng() % 5;
        // Half within liblzma's lc + lp limit.
        if (rng() % 2 && p.lc + p.lp > 4) p.lc = rng() % (5 - p.lp);
        const std::size_t n = payload_size(rng);
        const Bytes data = content(rng, n);
        p.dict = encoder_dictionary(rng, n);
        p.marker = rng() % 2;
        const bool liblzma_can = p.lc + p.lp <= LZMA_LCLP_MAX;
        Bytes stream;
        if (liblzma_can) {
            stream = liblzma_stream(data, p, rng() % 4);
        } else {
            SdkPackOptions o;
            o.dict = p.dict;
            o.lc = p.lc;
            o.lp = p.lp;
            o.pb = p.pb;
            o.end_marker = p.marker;
            const Bytes packed = sdk_pack(data, n, o);
            ASSERT_FALSE(packed.empty());
            stream.assign(packed.begin() + LZMA_ALONE_HEADER_SIZE, packed.end());
        }
        ASSERT_FALSE(stream.empty()) << "stream " << s << ": the encoder failed";
        const std::uint32_t field = header_dictionary(rng, p.dict);
        const std::string params = "stream " + std::to_string(s) + " (seed " + std::to_string(seed) + "): " +
                                   std::to_string(n) + " bytes, lc " + std::to_string(p.lc) + " lp " +
                                   std::to_string(p.lp) + " pb " + std::to_string(p.pb) + ", dictionary " +
                                   std::to_string(p.dict) + " in the header as " + std::to_string(field) +
                                   (p.marker ? ", end marker" : ", no end marker") +
                                   (liblzma_can ? ", liblzma's encoder" : ", the SDK's encoder");
        SCOPED_TRACE(params);

        // The forms a payload comes in; accepted whole ones must decode to `data`.
        std::vector<Input> inputs;
        const Bytes exact = with_header(p, field, n, stream);
        inputs.push_back({"exact size", exact, kAccept});
        inputs.push_back(
            {"no size", with_header(p, field, kLzmaAloneSizeNotStated, stream), p.marker ? kAccept : kRefuse});
        if (n > 0) {
            inputs.push_back({"understated", with_header(p, field, rng() % n, stream), kTheirCall});
            inputs.push_back({"one byte understated", with_header(p, field, n - 1, stream), kTheirCall});
        }
        if (stream.size() > LZMA_ALONE_IN_BUF_SIZE) {
            // Stated to end where the first 64 KiB read does.
            const Bytes first(exact.begin(), exact.begin() + LZMA_ALONE_HEADER_SIZE + LZMA_ALONE_IN_BUF_SIZE);
            const std::uint64_t at = one_call(first, 0).out.size();
            if (at < n) inputs.push_back({"understated to the first read", with_header(p, field, at, stream), kTheirCall});
        }
        inputs.push_back({"overstated", with_header(p, field, n + 1 + rng() % 1000, stream), kTheirCall});
        const Bytes whole = p.marker && rng() % 2 ? inputs[1].file : exact;
        for (std::size_t cut : {std::size_t(1), std::size_t(6), 1 + rng() % stream.size()}) {
            if (cut > stream.size()) continue;
            inputs.push_back({"cut by " + std::to_string(cut), Bytes(whole.begin(), whole.end() - cut), kTheirCall});
        }
        Bytes trailing = whole;
        for (std::size_t i = 0, extra = 1 + rng() % 200; i < extra; i++) trailing.push_back(static_cast<std::uint8_t>(rng()));
        inputs.push_back({"bytes after the end", trailing, kAccept});

        for (const Input &in : inputs) {
            SCOPED_TRACE(in.what + ", " + std::to_string(in.file.size()) + " bytes in");
            std::vector<std::pair<const char *, Verdict>> others;
            others.push_back({"the one-call decode", one_call(in.file, n + 4096)});
            if (liblzma_can) others.push_back({"liblzma", liblzma(in.file)});
            for (const auto &other : others) {
                if (in.expect != kTheirCall) {
                    EXPECT_EQ(in.expect == kAccept, other.second.accepted) << other.first << "'s verdict";
                }
            }
            // A byte at a time only where it stays quick.
            for (std::size_t chunk : {std::size_t(LZMA_ALONE_IN_BUF_SIZE), std::size_t(1)}) {
                if (chunk == 1 && in.file.size() > 120000) continue;
                SCOPED_TRACE(chunk == 1 ? "read a byte at a time" : "read in 64 KiB pieces");
                const Verdict v = ours(in.file, chunk);
                compared++;
                accepted += v.accepted;
                if (in.expect != kTheirCall) {
                    EXPECT_EQ(in.expect == kAccept, v.accepted) << "our verdict";
                }
                if (in.expect == kAccept && v.accepted) {
                    EXPECT_TRUE(v.out == data) << v.out.size() << " bytes out";
                }
                for (const auto &other : others) {
                    EXPECT_EQ(other.second.accepted, v.accepted) << "verdicts differ from " << other.first;
                    const std::size_t common = std::min(v.out.size(), other.second.out.size());
                    EXPECT_TRUE(std::equal(v.out.begin(), v.out.begin() + common, other.second.out.begin()))
                        << "bytes differ from " << other.first << "'s within the first " << common;
                    if (v.accepted && other.second.accepted) {
                        EXPECT_EQ(other.second.out.size(), v.out.size()) << other.first;
                    }
                }
                by_liblzma += liblzma_can;
            }
        }
        if (HasFailure()) break;
    }
    std::printf("differential: %d decodes compared (%d accepted), %d of them also against liblzma\n", compared,
                accepted, by_liblzma);
    EXPECT_GT(by_liblzma, compared / 4) << "too few streams within liblzma's limit";
}

}  // namespace
