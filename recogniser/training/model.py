"""The recognition network: seven 3 x 3 convolutions with batch norm, global
average pooling and one linear layer, about 2 M parameters for 3,500 classes.
The 96 x 96 input is averaged down to 48 x 48 first: the pen is five pixels
wide, so nothing the writing shows is lost, and the work is a quarter."""

import torch.nn as nn


def _conv(cin, cout, stride=1):
    return [nn.Conv2d(cin, cout, 3, stride=stride, padding=1, bias=False), nn.BatchNorm2d(cout), nn.ReLU(inplace=True)]


def make_model(classes):
    layers = [nn.AvgPool2d(2)]
    layers += _conv(3, 32, stride=2)                                # 24 x 24
    layers += _conv(32, 64) + _conv(64, 64) + [nn.MaxPool2d(2)]     # 12 x 12
    layers += _conv(64, 128) + _conv(128, 128) + [nn.MaxPool2d(2)]  # 6 x 6
    layers += _conv(128, 256) + _conv(256, 256)
    layers += [nn.AdaptiveAvgPool2d(1), nn.Flatten(), nn.Linear(256, classes)]
    return nn.Sequential(*layers)
