export const links = () => [{ rel: "stylesheet", href: "/a.css" }, { rel: "icon", href: "/fav.ico?v=1" }];
