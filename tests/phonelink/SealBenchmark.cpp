// SPDX-License-Identifier: MIT
// Sealing and opening records beside the bare cipher on the same sizes: what the record
// form (JSON, padding, base64url text) costs over AES-256-GCM itself.
#include "phonelink/CloudCoding.h"
#include "phonelink/SyncKey.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

namespace {

using pelmora::SyncKey;

SyncKey benchKey() {
    SyncKey::Data data;
    data.fill(0x5a);
    return SyncKey(data, 1);
}

// A record whose cloud JSON is `size` bytes: {"text":"aaa…"}.
ostrel::JSONValue recordOf(std::size_t size) {
    return ostrel::JSONObject{{"text", std::string(size - 11, 'a')}};
}

void rawSeal(const unsigned char* key, const std::vector<unsigned char>& plain,
             std::vector<unsigned char>& out) {
    unsigned char nonce[12];
    RAND_bytes(nonce, sizeof nonce);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
    int len = 0;
    EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>("ad"), 2);
    EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
    EVP_CIPHER_CTX_free(ctx);
}

bool rawOpen(const unsigned char* key, const unsigned char* nonce,
             const std::vector<unsigned char>& sealed, std::size_t size,
             std::vector<unsigned char>& out) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
    int len = 0;
    EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>("ad"), 2);
    EVP_DecryptUpdate(ctx, out.data(), &len, sealed.data(), static_cast<int>(size));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16,
                        const_cast<unsigned char*>(sealed.data() + size));
    const bool ok = EVP_DecryptFinal_ex(ctx, out.data() + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

void RawAesGcmSeal(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<unsigned char> plain(size, 'a');
    std::vector<unsigned char> out(size + 16);
    const unsigned char key[32] = {0x5a};
    for (auto _ : state) {
        rawSeal(key, plain, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void RawAesGcmOpen(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const unsigned char key[32] = {0x5a};
    const unsigned char nonce[12] = {1};
    std::vector<unsigned char> sealed(size + 16);
    {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce);
        int len = 0;
        const std::vector<unsigned char> plain(size, 'a');
        EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>("ad"), 2);
        EVP_EncryptUpdate(ctx, sealed.data(), &len, plain.data(), static_cast<int>(size));
        EVP_EncryptFinal_ex(ctx, sealed.data() + len, &len);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + size);
        EVP_CIPHER_CTX_free(ctx);
    }
    std::vector<unsigned char> out(size);
    for (auto _ : state) {
        if (!rawOpen(key, nonce, sealed, size, out))
            state.SkipWithError("authentication failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void SealRecord(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto key = benchKey();
    const auto record = recordOf(size);
    for (auto _ : state) {
        auto text = key.seal(record, "clip", "r-1");
        benchmark::DoNotOptimize(text->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void OpenRecord(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto key = benchKey();
    const auto text = *key.seal(recordOf(size), "clip", "r-1");
    for (auto _ : state) {
        auto value = key.open(text, "clip", "r-1");
        if (!value)
            state.SkipWithError("could not open");
        benchmark::DoNotOptimize(value->isObject());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The same without the JSON value: a record already written as text, and its plaintext back.
void SealText(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto key = benchKey();
    const auto json = recordOf(size).serialized();
    for (auto _ : state) {
        auto text = key.sealText(json, "clip", "r-1");
        benchmark::DoNotOptimize(text->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void OpenText(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto key = benchKey();
    const auto text = *key.sealText(recordOf(size).serialized(), "clip", "r-1");
    for (auto _ : state) {
        auto plain = key.openText(text, "clip", "r-1");
        if (!plain)
            state.SkipWithError("could not open");
        benchmark::DoNotOptimize(plain->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// The JSON coding alone, as the record forms do it: the difference between a record and its
// text form above.
void WriteRecordJSON(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const auto record = recordOf(size);
    for (auto _ : state) {
        std::string json;
        pelmora::CloudCoding::encodeInto(record, json);
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void ReadRecordJSON(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    auto json = recordOf(size).serialized();
    json.resize(SyncKey::padded(json.size()), ' ');
    for (auto _ : state) {
        auto value = pelmora::CloudCoding::decode(json);
        if (!value)
            state.SkipWithError("could not read");
        benchmark::DoNotOptimize(value->isObject());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20); }

BENCHMARK(RawAesGcmSeal)->Apply(sizes);
BENCHMARK(SealRecord)->Apply(sizes);
BENCHMARK(SealText)->Apply(sizes);
BENCHMARK(RawAesGcmOpen)->Apply(sizes);
BENCHMARK(OpenRecord)->Apply(sizes);
BENCHMARK(OpenText)->Apply(sizes);
BENCHMARK(WriteRecordJSON)->Apply(sizes);
BENCHMARK(ReadRecordJSON)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
