#!/usr/bin/python3
"""Makes the small models of the recogniser tests: each takes the [1, 3, 96, 96]
picture and gives fixed scores, so that the tests know the answer.

    /usr/bin/python3 make_test_models.py <hw_ort_convert> <runtime library>

writes <name>.ort beside this script (committed; the .onnx files are dropped).
"""

import os
import subprocess
import sys
import tempfile

import numpy as np
from onnx import TensorProto, helper, numpy_helper, save

MODELS = {
    "scores4": np.array([[1, 3, 3, 2]], dtype=np.float32),
    "all_nan": np.full((1, 3), np.nan, dtype=np.float32),
    "no_element": np.zeros((1, 0), dtype=np.float32),
    "int_scores": np.array([[1, 2]], dtype=np.int64),
}


def fixed_scores_model(scores):
    picture = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 96, 96])
    out_type = TensorProto.INT64 if scores.dtype == np.int64 else TensorProto.FLOAT
    scores_out = helper.make_tensor_value_info("scores", out_type, list(scores.shape))
    # The scores do not depend on the picture, but the picture is still read
    # (its shape), so the input stays in the graph.
    nodes = [
        helper.make_node("Shape", ["input"], ["shape"]),
        helper.make_node("Constant", [], ["fixed"], value=numpy_helper.from_array(scores)),
        helper.make_node("Identity", ["fixed"], ["scores"]),
        helper.make_node("Identity", ["shape"], ["picture_shape"]),
    ]
    shape_out = helper.make_tensor_value_info("picture_shape", TensorProto.INT64, [4])
    graph = helper.make_graph(nodes, "fixed_scores", [picture], [scores_out, shape_out])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], ir_version=8)


def main():
    convert, runtime = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        for name, scores in MODELS.items():
            onnx_path = os.path.join(tmp, name + ".onnx")
            save(fixed_scores_model(scores), onnx_path)
            subprocess.run([convert, runtime, onnx_path, os.path.join(here, name + ".ort")], check=True)


if __name__ == "__main__":
    main()
