export const metadata = { title: "x", icons: { icon: "/brand.svg", apple: "/apple.png" } };
