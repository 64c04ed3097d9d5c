#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes tiny text and vision encoders in the form of the public ONNX export of CLIP ViT-B/32:
# the same file, input and output names, and the operators its attention blocks are made of,
# with a width of 8 instead of 512/768 so the files stay small.
#   text_model.onnx:   "input_ids" int64 [1, 77] -> "text_embeds" [1, 512]
#     token lookup (Gather on the ids), position add, one attention block, the end-of-text
#     token picked by ArgMax over the ids and a Gather, then a projection.
#   vision_model.onnx: "pixel_values" float [1, 3, 224, 224] -> "image_embeds" [1, 512]
#     32x32 patches by a strided Conv, a class token (Concat), one attention block, the class
#     token (Gather), then a projection.
# Layer normalisation is written as the opset-14 export writes it (ReduceMean, Sub, Pow, Sqrt,
# Div, then scale and shift by width-long constants), or as one LayerNormalization at opset 17.
# Usage: make_clip_encoders.py FOLDER [decomposed|fused]
import sys

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper

folder = sys.argv[1]
fused = len(sys.argv) > 2 and sys.argv[2] == "fused"
width, out, words = 8, 512, 49408
random = numpy.random.default_rng(1)


def weight(name, *shape):
    return numpy_helper.from_array((random.standard_normal(shape) * 0.1).astype(numpy.float32), name)


def scalar(name, value):
    return numpy_helper.from_array(numpy.array(value, numpy.float32), name)


def constants():
    return [scalar("two", 2), scalar("eps", 1e-5), scalar("scale", 1 / numpy.sqrt(width)),
            scalar("sqrt2", numpy.sqrt(2)), scalar("one", 1), scalar("half", 0.5),
            numpy_helper.from_array(numpy.ones(width, numpy.float32), "gamma"),
            numpy_helper.from_array(numpy.zeros(width, numpy.float32), "beta"),
            weight("wq", width, width), weight("wk", width, width), weight("wv", width, width)]


def block(x):
    n = helper.make_node
    if fused:
        nodes = [n("LayerNormalization", [x, "gamma", "beta"], ["ln"], axis=-1, epsilon=1e-5)]
    else:
        nodes = [n("ReduceMean", [x], ["mean"], axes=[-1]), n("Sub", [x, "mean"], ["centred"]),
                 n("Pow", ["centred", "two"], ["squares"]), n("ReduceMean", ["squares"], ["variance"], axes=[-1]),
                 n("Add", ["variance", "eps"], ["padded"]), n("Sqrt", ["padded"], ["deviation"]),
                 n("Div", ["centred", "deviation"], ["normal"]), n("Mul", ["normal", "gamma"], ["scaled"]),
                 n("Add", ["scaled", "beta"], ["ln"])]
    nodes += [n("MatMul", ["ln", "wq"], ["q"]), n("MatMul", ["ln", "wk"], ["k"]), n("MatMul", ["ln", "wv"], ["v"]),
              n("Transpose", ["k"], ["kt"], perm=[0, 2, 1]), n("MatMul", ["q", "kt"], ["scores"]),
              n("Mul", ["scores", "scale"], ["scaled_scores"]), n("Softmax", ["scaled_scores"], ["weights"], axis=-1),
              n("MatMul", ["weights", "v"], ["attended"]), n("Add", [x, "attended"], ["residual"]),
              # Gelu as the export writes it: x * (1 + erf(x / sqrt 2)) * 0.5
              n("Div", ["residual", "sqrt2"], ["e0"]), n("Erf", ["e0"], ["e1"]), n("Add", ["e1", "one"], ["e2"]),
              n("Mul", ["residual", "e2"], ["e3"]), n("Mul", ["e3", "half"], ["hidden"])]
    return nodes


def save(graph, name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17 if fused else 14)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, f"{folder}/{name}")


n = helper.make_node
text = [n("Gather", ["token_embedding", "input_ids"], ["tokens"], axis=0), n("Add", ["tokens", "positions"], ["x"])]
text += block("x")
text += [n("ArgMax", ["input_ids"], ["end"], axis=-1, keepdims=0), n("Gather", ["hidden", "end"], ["picked"], axis=1),
         n("Reshape", ["picked", "flat"], ["pooled"]), n("MatMul", ["pooled", "projection"], ["text_embeds"])]
save(helper.make_graph(
    text, "text",
    [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, 77])],
    [helper.make_tensor_value_info("text_embeds", TensorProto.FLOAT, [1, out])],
    constants() + [weight("token_embedding", words, width), weight("positions", 1, 77, width),
                   numpy_helper.from_array(numpy.array([1, width], numpy.int64), "flat"),
                   weight("projection", width, out)]), "text_model.onnx")

vision = [n("Conv", ["pixel_values", "patches"], ["grid"], strides=[32, 32], kernel_shape=[32, 32]),
          n("Reshape", ["grid", "rows"], ["rowed"]), n("Transpose", ["rowed"], ["sequence"], perm=[0, 2, 1]),
          n("Concat", ["class_token", "sequence"], ["joined"], axis=1), n("Add", ["joined", "positions"], ["x"])]
vision += block("x")
vision += [n("Gather", ["hidden", "first"], ["pooled"], axis=1), n("MatMul", ["pooled", "projection"], ["image_embeds"])]
save(helper.make_graph(
    vision, "vision",
    [helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT, [1, 3, 224, 224])],
    [helper.make_tensor_value_info("image_embeds", TensorProto.FLOAT, [1, out])],
    constants() + [weight("patches", width, 3, 32, 32), numpy_helper.from_array(numpy.array([1, width, 49], numpy.int64), "rows"),
                   weight("class_token", 1, 1, width), weight("positions", 1, 50, width),
                   numpy_helper.from_array(numpy.array(0, numpy.int64), "first"), weight("projection", width, out)]),
    "vision_model.onnx")
