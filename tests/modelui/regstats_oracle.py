"""Statistics of the regression panel's table from numpy and sklearn.

Reads train.txt and test.txt (one "target prediction" pair per line) and prints, one per line, the name and the
training and test values of r, RMSE, RPD, RER, Bias, Std, Sep and the three R-squared forms.
"""
import sys

import numpy as np
from sklearn.metrics import mean_squared_error, r2_score


def figures(t, p):
    e = p - t
    bias = e.mean()
    sep = np.sqrt(((e - bias) ** 2).sum() / (len(t) - 1))
    std = t.std(ddof=1)
    return {
        "r": np.corrcoef(t, p)[0, 1],
        "rmse": np.sqrt(mean_squared_error(t, p)),
        "rpd": std / sep,
        "rer": (t.max() - t.min()) / sep,
        "bias": bias,
        "std": std,
        "sep": sep,
        "rss": (e ** 2).sum(),
        "tss": ((t - t.mean()) ** 2).sum(),
        "r2": r2_score(t, p),
    }


train = np.loadtxt(sys.argv[1] + "/train.txt")
test = np.loadtxt(sys.argv[1] + "/test.txt")
a = figures(train[:, 0], train[:, 1])
b = figures(test[:, 0], test[:, 1])
for key in ("r", "rmse", "rpd", "rer", "bias", "std", "sep"):
    print(key, repr(a[key]), repr(b[key]))
print("r2train", repr(a["r2"]), repr(1 - b["rss"] / a["tss"]))
print("r2test", "nan", repr(b["r2"]))
print("r2all", repr(1 - a["rss"] / (a["tss"] + b["tss"])), repr(1 - b["rss"] / (a["tss"] + b["tss"])))
