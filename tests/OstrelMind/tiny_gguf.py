# SPDX-License-Identifier: MIT
"""Writes a tiny language model for the tests that run a real llama-server.

    python3 tiny_gguf.py OUT.gguf [SEED [CONTEXT]]

A llama-architecture model of two layers, 64-wide, with random weights and a vocabulary of about
three hundred pieces (the 256 bytes, a few letters, the chat and fill-in markers), written with
the GGUF writer (gguf-py) of the llama.cpp source the server was built from; put that writer's
folder on PYTHONPATH. Every token embedding shares one large component and the output rows lean
on it, so whatever the prompt, the piece " ok" comes out far ahead of the rest and the end markers
far behind: answers are never empty, yet every weight is random. Its window is 512 tokens unless
CONTEXT says more (a whole assistant's prompt, one token a byte, needs tens of thousands).
"""

import sys

import numpy as np

import gguf

WIDTH = 64
LAYERS = 2
HEADS = 4
KV_HEADS = 2
FEED_FORWARD = 128
CONTEXT = 512

CHAT_TEMPLATE = (
    "{% for message in messages %}"
    "{{ '<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>\\n' }}"
    "{% endfor %}"
    "{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}"
)


def vocabulary():
    pieces, kinds = [], []

    def add(piece, kind):
        pieces.append(piece)
        kinds.append(kind)
        return len(pieces) - 1

    ids = {
        "unk": add("<unk>", gguf.TokenType.UNKNOWN),
        "bos": add("<s>", gguf.TokenType.CONTROL),
        "eos": add("</s>", gguf.TokenType.CONTROL),
    }
    for byte in range(256):
        add("<0x%02X>" % byte, gguf.TokenType.BYTE)
    for name, piece in (("fim_pre", "<fim_prefix>"), ("fim_suf", "<fim_suffix>"),
                        ("fim_mid", "<fim_middle>"), ("im_start", "<|im_start|>"),
                        ("im_end", "<|im_end|>")):
        ids[name] = add(piece, gguf.TokenType.CONTROL)
    add("\u2581", gguf.TokenType.NORMAL)
    for letter in "abcdefghijklmnopqrstuvwxyz":
        add(letter, gguf.TokenType.NORMAL)
        add("\u2581" + letter, gguf.TokenType.NORMAL)
    ids["ok"] = add("\u2581ok", gguf.TokenType.NORMAL)
    scores = [float(len(piece)) if kind == gguf.TokenType.NORMAL else 0.0 for piece, kind in zip(pieces, kinds)]
    return pieces, kinds, scores, ids


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit("usage: tiny_gguf.py OUT.gguf [SEED [CONTEXT]]")
    out = sys.argv[1]
    random = np.random.default_rng(int(sys.argv[2]) if len(sys.argv) >= 3 else 7)
    context = int(sys.argv[3]) if len(sys.argv) == 4 else CONTEXT
    pieces, kinds, scores, ids = vocabulary()
    n_vocab = len(pieces)

    def noise(*shape, scale=0.02):
        return (random.standard_normal(shape) * scale).astype(np.float32)

    writer = gguf.GGUFWriter(out, "llama")
    writer.add_name("pelmora-tiny")
    writer.add_file_type(gguf.LlamaFileType.ALL_F32)
    writer.add_vocab_size(n_vocab)
    writer.add_context_length(context)
    writer.add_embedding_length(WIDTH)
    writer.add_block_count(LAYERS)
    writer.add_feed_forward_length(FEED_FORWARD)
    writer.add_head_count(HEADS)
    writer.add_head_count_kv(KV_HEADS)
    writer.add_rope_dimension_count(WIDTH // HEADS)
    writer.add_layer_norm_rms_eps(1e-5)
    writer.add_tokenizer_model("llama")
    writer.add_token_list(pieces)
    writer.add_token_scores(scores)
    writer.add_token_types(kinds)
    writer.add_unk_token_id(ids["unk"])
    writer.add_bos_token_id(ids["bos"])
    writer.add_eos_token_id(ids["eos"])
    writer.add_add_bos_token(True)
    writer.add_add_eos_token(False)
    writer.add_uint32(gguf.Keys.Tokenizer.FIM_PRE_ID, ids["fim_pre"])
    writer.add_uint32(gguf.Keys.Tokenizer.FIM_SUF_ID, ids["fim_suf"])
    writer.add_uint32(gguf.Keys.Tokenizer.FIM_MID_ID, ids["fim_mid"])
    writer.add_uint32(gguf.Keys.Tokenizer.EOT_ID, ids["im_end"])
    writer.add_chat_template(CHAT_TEMPLATE)

    kv_width = WIDTH * KV_HEADS // HEADS
    # One shared direction in every embedding: the normed state at the top is nearly the same
    # whatever the tokens, so the output rows decide.
    writer.add_tensor("token_embd.weight", 1.0 + noise(n_vocab, WIDTH, scale=0.01))
    for layer in range(LAYERS):
        block = "blk.%d." % layer
        writer.add_tensor(block + "attn_norm.weight", np.ones(WIDTH, dtype=np.float32))
        writer.add_tensor(block + "attn_q.weight", noise(WIDTH, WIDTH))
        writer.add_tensor(block + "attn_k.weight", noise(kv_width, WIDTH))
        writer.add_tensor(block + "attn_v.weight", noise(kv_width, WIDTH))
        writer.add_tensor(block + "attn_output.weight", noise(WIDTH, WIDTH))
        writer.add_tensor(block + "ffn_norm.weight", np.ones(WIDTH, dtype=np.float32))
        writer.add_tensor(block + "ffn_gate.weight", noise(FEED_FORWARD, WIDTH))
        writer.add_tensor(block + "ffn_up.weight", noise(FEED_FORWARD, WIDTH))
        writer.add_tensor(block + "ffn_down.weight", noise(WIDTH, FEED_FORWARD))
    writer.add_tensor("output_norm.weight", np.ones(WIDTH, dtype=np.float32))
    output = noise(n_vocab, WIDTH)
    output[ids["ok"]] = 0.2
    for token, kind in enumerate(kinds):
        if kind == gguf.TokenType.CONTROL:
            output[token] = -0.2
    writer.add_tensor("output.weight", output)

    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_tensors_to_file()
    writer.close()


if __name__ == "__main__":
    main()
