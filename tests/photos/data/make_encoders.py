#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Writes a tiny pair of meaning encoders with the package's contract, small enough to reason
# about in a test:
#   PhotoImage.onnx: "image", float [1, 3, 224, 224] RGB in 0..1 -> "embedding" [1, N]:
#     the mean of each colour channel times a fixed 3 x N matrix.
#   PhotoText.onnx: "tokens", int32 [1, 77] -> "embedding" [1, N]: the ids as floats times a
#     fixed 77 x N matrix.
# Usage: make_encoders.py FOLDER [SIZE] [IMAGE_OUTPUT_NAME]
import sys

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper

folder = sys.argv[1]
size = int(sys.argv[2]) if len(sys.argv) > 2 else 512
output = sys.argv[3] if len(sys.argv) > 3 else "embedding"


def weights(rows):
    # Row r, column c: (r + 1) when c == r, else 0; so each input lands in its own column.
    # Kept as N x rows (Gemm's transB), the layout OpenCV's importer takes for both encoders.
    w = numpy.zeros((size, rows), dtype=numpy.float32)
    for r in range(min(rows, size)):
        w[r, r] = r + 1
    return w


def save(graph, name):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, f"{folder}/{name}")


image = helper.make_graph(
    [
        helper.make_node("GlobalAveragePool", ["image"], ["pooled"]),
        helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
        helper.make_node("Gemm", ["flat", "w"], [output], transB=1),
    ],
    "image",
    [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, 224, 224])],
    [helper.make_tensor_value_info(output, TensorProto.FLOAT, [1, size])],
    [numpy_helper.from_array(weights(3), "w")],
)
save(image, "PhotoImage.onnx")

text = helper.make_graph(
    [
        helper.make_node("Cast", ["tokens"], ["ids"], to=TensorProto.FLOAT),
        helper.make_node("Gemm", ["ids", "w"], ["embedding"], transB=1),
    ],
    "text",
    [helper.make_tensor_value_info("tokens", TensorProto.INT32, [1, 77])],
    [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, [1, size])],
    [numpy_helper.from_array(weights(77), "w")],
)
save(text, "PhotoText.onnx")
