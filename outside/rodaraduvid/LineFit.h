// LineFit: a straight line fitted to measured edges of the strip's columns.
#pragma once



namespace rodaraduvid {

// A straight line x = left + pitch * column fitted to measured edges.
class LineFit {
public:
    void Add(double column, double x) {
        ++m_n;
        m_k += column;
        m_x += x;
        m_kk += column * column;
        m_kx += column * x;
    }
    int Count() const { return m_n; }
    bool Solve(double& left, double& pitch) const {
        const double det = m_n * m_kk - m_k * m_k;
        if (m_n < 2 || det <= 0) return false;
        pitch = (m_n * m_kx - m_k * m_x) / det;
        left = (m_x - pitch * m_k) / m_n;
        return true;
    }

private:
    int m_n = 0;
    double m_k = 0, m_x = 0, m_kk = 0, m_kx = 0;
};

}  // namespace rodaraduvid
