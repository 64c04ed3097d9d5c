#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes tiny ONNX face-recognition networks with the face-print network's contract (input
"data" 1x3x112x112, output "fc1" 1x128) for the tests: no recognition quality, but a real
network that OpenCV runs, ending in a Gemm as the public one does.

usage: make_test_network.py OUTPUT_FOLDER
  face_recognition_sface_2021dec.onnx  128 values: a fixed projection of the aligned face's 8x8
                                       averages plus a fixed offset
  short.onnx                           12 values, fewer than a print needs
  other.onnx                           the same with another projection: another network
  long.onnx                            588 values, more than a print has
"""
import os
import sys

import onnx
from onnx import TensorProto, helper


def network(kernel, path, values, seed=12345):
    cells = (112 // kernel) ** 2 * 3
    # A fixed offset, so a brighter or darker picture of the same face changes the print's direction.
    offset = [-128.0 + ((i * 37) % 23) for i in range(cells)]
    nodes = [
        helper.make_node("AveragePool", ["data"], ["pooled"], kernel_shape=[kernel, kernel],
                         strides=[kernel, kernel]),
        helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
        helper.make_node("Add", ["flat", "offset"], ["shifted"]),
    ]
    initializers = [helper.make_tensor("offset", TensorProto.FLOAT, [1, cells], offset)]
    if values is None:
        values = cells
        nodes[-1].output[0] = "fc1"
    else:
        # A fixed projection of +-1/sqrt(values): lengths and angles are roughly kept.
        weights = []
        for _ in range(values * cells):
            seed = (seed * 1103515245 + 12345) % (1 << 31)
            weights.append((1.0 if seed & (1 << 16) else -1.0) / values ** 0.5)
        nodes.append(helper.make_node("Gemm", ["shifted", "projection"], ["fc1"], transB=1))
        initializers.append(helper.make_tensor("projection", TensorProto.FLOAT, [values, cells], weights))
    graph = helper.make_graph(
        nodes, "test-face-network",
        [helper.make_tensor_value_info("data", TensorProto.FLOAT, [1, 3, 112, 112])],
        [helper.make_tensor_value_info("fc1", TensorProto.FLOAT, [1, values])],
        initializers)
    model = helper.make_model(graph, producer_name="pelmora-tests",
                              opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    onnx.save(model, path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    network(8, os.path.join(folder, "face_recognition_sface_2021dec.onnx"), 128)
    network(8, os.path.join(folder, "other.onnx"), 128, seed=777)
    network(56, os.path.join(folder, "short.onnx"), None)
    network(8, os.path.join(folder, "long.onnx"), None)


if __name__ == "__main__":
    main()
