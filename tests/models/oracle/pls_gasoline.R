# Reference figures for the regressor's partial least squares: R's plsr on the gasoline NIR set of the pls
# package (60 spectra x 401 wavelengths, octane), trained on samples 1-50 and tested on 51-60, with and without
# autoscaling, at 1 to 10 components.
#   Rscript pls_gasoline.R <output folder>
# writes gasoline.csv (octane, then the 401 absorbances, one sample a line) and gasoline_plsr.csv (scaled flag,
# components, RMSEP of samples 51-60, intercept, then the 401 coefficients in the units of the absorbances).
# The absorbances are rounded to single precision first, the precision in which the program holds spectra, so
# that both sides fit the very same numbers; nine digits give each of them back exactly.
suppressPackageStartupMessages(library(pls))
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) > 0) args[1] else "."
data(gasoline)
single <- function(x) {
    con <- rawConnection(raw(0), "r+")
    writeBin(as.vector(x), con, size = 4)
    seek(con, 0)
    v <- readBin(con, "double", n = length(x), size = 4)
    close(con)
    v
}
nir <- matrix(single(unclass(gasoline$NIR)), nrow = nrow(gasoline$NIR))
octane <- single(gasoline$octane)
write.table(format(cbind(octane, nir), digits = 9, trim = TRUE), file.path(out, "gasoline.csv"), sep = ",", row.names = FALSE, col.names = FALSE,
            quote = FALSE)
train <- data.frame(octane = octane[1:50]); train$NIR <- I(nir[1:50, ])
test <- data.frame(octane = octane[51:60]); test$NIR <- I(nir[51:60, ])
rows <- list()
for (scaled in c(FALSE, TRUE)) {
    fit <- plsr(octane ~ NIR, ncomp = 10, data = train, scale = scaled, method = "kernelpls")
    for (k in 1:10) {
        b <- drop(coef(fit, ncomp = k))
        if (scaled) b <- b / fit$scale
        b0 <- mean(train$octane) - sum(colMeans(nir[1:50, ]) * b)
        predicted <- drop(predict(fit, newdata = test, ncomp = k))
        stopifnot(max(abs(predicted - (b0 + nir[51:60, ] %*% b))) < 1e-9)
        rmsep <- sqrt(mean((predicted - test$octane)^2))
        rows[[length(rows) + 1]] <- c(as.numeric(scaled), k, rmsep, b0, b)
    }
}
write.table(format(do.call(rbind, rows), digits = 12, scientific = TRUE, trim = TRUE),
            file.path(out, "gasoline_plsr.csv"), sep = ",", row.names = FALSE, col.names = FALSE, quote = FALSE)
