#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes tiny ONNX face-recognition networks with the recogniser's contract (a 1x3x112x112 face
in, one vector out) for the tests: no recognition quality, but a real network that OpenCV runs.

usage: make_test_network.py OUTPUT_FOLDER
  face-recognition.onnx  588 values: 8x8 averages of the aligned face plus a fixed offset
  short.onnx             12 values, fewer than a print needs
"""
import os
import sys

import onnx
from onnx import TensorProto, helper


def network(kernel, path):
    cells = (112 // kernel) ** 2 * 3
    # A fixed offset, so a brighter or darker picture of the same face changes the print's direction.
    offset = [-128.0 + ((i * 37) % 23) for i in range(cells)]
    nodes = [
        helper.make_node("AveragePool", ["data"], ["pooled"], kernel_shape=[kernel, kernel],
                         strides=[kernel, kernel]),
        helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
        helper.make_node("Add", ["flat", "offset"], ["fc1"]),
    ]
    graph = helper.make_graph(
        nodes, "test-face-network",
        [helper.make_tensor_value_info("data", TensorProto.FLOAT, [1, 3, 112, 112])],
        [helper.make_tensor_value_info("fc1", TensorProto.FLOAT, [1, cells])],
        [helper.make_tensor("offset", TensorProto.FLOAT, [1, cells], offset)])
    model = helper.make_model(graph, producer_name="pelmora-tests",
                              opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    onnx.save(model, path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    network(8, os.path.join(folder, "face-recognition.onnx"))
    network(56, os.path.join(folder, "short.onnx"))


if __name__ == "__main__":
    main()
